// The person set, each beside its baseline in the same run:
// - Merge of two sets of 200 vaults x 20 scopes x 50 watches (every entry matched), against the
//   Fingerprint of one (Merge takes two);
// - Fingerprint, against Encode of the same set;
// - SealPersonSet and OpenPersonSet, against Encode and DecodePersonSet plus one Ed25519 sign and
//   verify of the encoding;
// - SealPersonal and OpenPersonal of 10,000 seen marks, against writing and parsing the state's
//   JSON, raw DEFLATE at level 9 and inflating it;
// - PhraseKeysFromPhrase, against a bare argon2id_hash_raw with the same parameters.
#include <argon2.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "base/crypto.h"
#include "base/inflate.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_seal.h"
#include "vsync/person/person_set.h"
#include "vsync/person/person_set_test_util.h"
#include "vsync/person/personal_state.h"
#include "vsync/person/recovery_keys.h"

namespace {

using namespace tavry;
using namespace tavry::vsync;

const PersonSet& Large() {
  static const PersonSet set = testing::LargePersonSet(200, 20, 50, 1);
  return set;
}

// The same vaults, every stamp later, so that the merge takes fields over.
const PersonSet& LargeLater() {
  static const PersonSet set = [] {
    PersonSet later = testing::LargePersonSet(200, 20, 50, 1);
    for (VaultEntry& v : later.vaults) {
      v.updated_at += 5000;
      for (Watch& w : v.watches) w.updated_at += 5000;
    }
    return later;
  }();
  return set;
}

void BM_MergeLarge(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PersonSet set = Large();
    state.ResumeTiming();
    benchmark::DoNotOptimize(set.Merge(LargeLater()));
  }
}
BENCHMARK(BM_MergeLarge)->Unit(benchmark::kMillisecond);

void BM_FingerprintLarge(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Large().Fingerprint());
}
BENCHMARK(BM_FingerprintLarge)->Unit(benchmark::kMillisecond);

void BM_EncodeLarge(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Large().Encode());
}
BENCHMARK(BM_EncodeLarge)->Unit(benchmark::kMillisecond);

struct Devices {
  DeviceFile writer = *NewDeviceFile();
  DeviceFile reader = *NewDeviceFile();
  PersonDevice record;
  Devices() {
    record.id = cloudproto::DeviceID{writer.device_id};
    record.box_pub = writer.pub;
    record.sign_pub = writer.sign_pub;
  }
};

void BM_SealOpenLarge(benchmark::State& state) {
  Devices d;
  for (auto _ : state) {
    auto sealed = SealPersonSet(Large(), d.writer, d.reader.pub);
    auto opened = OpenPersonSet(*sealed, d.record, d.reader);
    if (!opened.ok()) state.SkipWithError("does not open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_SealOpenLarge)->Unit(benchmark::kMillisecond);

void BM_EncodeDecodeSignVerifyLarge(benchmark::State& state) {
  base::Ed25519Pair pair = base::Ed25519Random();
  for (auto _ : state) {
    auto encoded = Large().Encode();
    auto signature = base::Ed25519Sign(pair.priv.span(), *encoded);
    if (!base::Ed25519Verify(pair.pub, *encoded, signature)) state.SkipWithError("bad signature");
    auto decoded = DecodePersonSet(*encoded);
    if (!decoded.ok()) state.SkipWithError("does not decode");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_EncodeDecodeSignVerifyLarge)->Unit(benchmark::kMillisecond);

const PersonalState& SeenMarks() {
  static const PersonalState state = [] {
    PersonalState s;
    for (int k = 0; k < 10000; ++k) {
      std::string note =
          base::Hex(base::Sha256Parts({base::Bytes(std::to_string(k))})).substr(0, 32);
      s.seen[note] = SeenMark{"v" + std::to_string(k), 1700000000000 + k, 1700000001000 + k};
    }
    return s;
  }();
  return state;
}

void BM_SealOpenPersonal10000(benchmark::State& state) {
  const base::Key32 key = testing::KeyOf(1);
  for (auto _ : state) {
    auto sealed = SealPersonal(SeenMarks(), key, VaultID{1}, DeviceID{2});
    auto opened = OpenPersonal(*sealed, key, VaultID{1}, DeviceID{2});
    if (!opened.ok()) state.SkipWithError("does not open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_SealOpenPersonal10000)->Unit(benchmark::kMillisecond);

void BM_JsonDeflateInflate10000(benchmark::State& state) {
  for (auto _ : state) {
    std::string json = *PersonalStateJson(SeenMarks());
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, json.size()));
    z.next_in = reinterpret_cast<Bytef*>(json.data());
    z.avail_in = static_cast<uInt>(json.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    auto text = base::InflateRaw(out);
    auto parsed = ParsePersonalState(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!parsed.ok()) state.SkipWithError("does not parse");
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_JsonDeflateInflate10000)->Unit(benchmark::kMillisecond);

constexpr std::string_view kPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

void BM_PhraseKeysFromPhrase(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PhraseKeysFromPhrase(kPhrase));
}
BENCHMARK(BM_PhraseKeysFromPhrase)->Unit(benchmark::kMillisecond);

void BM_BareArgon2id(benchmark::State& state) {
  std::array<uint8_t, 16> password;
  password.fill(0x7f);
  std::string_view salt = "tavry/phrase-kdf-salt-b2";
  std::array<uint8_t, 32> out;
  for (auto _ : state) {
    argon2id_hash_raw(3, 65536, 1, password.data(), password.size(), salt.data(), salt.size(),
                      out.data(), out.size());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_BareArgon2id)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
