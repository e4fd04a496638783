// Opening a share link and its envelope, each beside its bare primitive in the same run: OpenLink
// beside one argon2id_hash_raw with the link's parameters (the stretching should be all its
// cost), OpenEnvelope of a 1 KiB envelope beside an XChaCha20-Poly1305 open of the same bytes.
#include <argon2.h>
#include <benchmark/benchmark.h>

#include <string>

#include "vsync/keys/key_derive.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_seal.h"
#include "vsync/sharelink/link_test_util.h"

namespace {

using namespace tavry;

constexpr size_t kEnvelopeSize = 1024;

void BM_OpenLink(benchmark::State& state) {
  std::string text = *vsync::SealLink("correct horse", vsync::testing::PointerBody());
  for (auto _ : state) {
    auto body = vsync::OpenLink(text, "correct horse");
    if (!body.ok()) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_OpenLink)->Unit(benchmark::kMillisecond);

void BM_BareArgon2id(benchmark::State& state) {
  std::string password = "correct horse";
  std::array<uint8_t, 16> salt = vsync::testing::Filled<16>(0x11);
  std::array<uint8_t, 32> key;
  for (auto _ : state) {
    int rc = argon2id_hash_raw(2, 32768, 1, password.data(), password.size(), salt.data(),
                               salt.size(), key.data(), key.size());
    if (rc != ARGON2_OK) state.SkipWithError("argon2 failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_BareArgon2id)->Unit(benchmark::kMillisecond);

// A one-scope body whose claim pads its envelope to exactly kEnvelopeSize bytes.
std::vector<uint8_t> KiBEnvelope() {
  vsync::LinkBody body = vsync::testing::FullScopeBody();
  size_t size = vsync::SealEnvelope(body, vsync::testing::PointerBody().envelope_key)->size();
  body.realm_claim.resize(body.realm_claim.size() + kEnvelopeSize - size, 0xC1);
  return *vsync::SealEnvelope(body, vsync::testing::PointerBody().envelope_key);
}

void BM_OpenEnvelope1KiB(benchmark::State& state) {
  auto sealed = KiBEnvelope();
  const base::Key32 key = vsync::testing::PointerBody().envelope_key;
  for (auto _ : state) {
    auto body = vsync::OpenEnvelope(sealed, key);
    if (!body.ok()) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * sealed.size()));
}
BENCHMARK(BM_OpenEnvelope1KiB);

void BM_BareXChaChaOpen1KiB(benchmark::State& state) {
  auto sealed = KiBEnvelope();
  const base::Key32 key =
      vsync::HmacKey("tavry/link-envelope/v1", vsync::testing::PointerBody().envelope_key);
  base::ByteSpan bytes = sealed;
  for (auto _ : state) {
    auto plain = base::XChaChaOpen(bytes.subspan(25), base::Bytes("tavry/link-envelope"),
                                   bytes.subspan<1, base::kXNonceSize>(), key.span());
    if (!plain) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(plain);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * sealed.size()));
}
BENCHMARK(BM_BareXChaChaOpen1KiB);

}  // namespace

BENCHMARK_MAIN();
