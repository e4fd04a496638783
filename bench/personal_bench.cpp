// The personal reading state between a person's devices, each beside a baseline in the same run:
// - SealPersonal then OpenPersonal of a state whose JSON is about 1 MiB, against zlib at level 9
//   and XChaCha20-Poly1305 of the same JSON bytes by hand, there and back (and the JSON's own
//   writing and reading, the difference between the two);
// - a personal round with three other devices at a dev node over TLS (the slot written, the
//   three others' slots read, opened and adopted), against the same four recovery exchanges
//   (one "put", three "get"s) bare.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "devnode/node.h"
#include "identity/personal_carry.h"
#include "identity/recovery_node.h"
#include "vsync/person/personal_state.h"
#include "vsync/person/recovery_keys.h"
#include "wsconn/test_pki_test_util.h"

namespace {

using namespace tavry;
namespace cp = tavry::cloudproto;

const vsync::VaultID kVault{9};
constexpr int64_t kT0 = 1'800'000'000'000;

// Seen marks of distinct notes until the JSON passes `bytes`.
vsync::PersonalState StateOf(size_t bytes, uint32_t seed) {
  vsync::PersonalState s;
  size_t size = 0;
  for (uint32_t i = 0; size < bytes; ++i) {
    std::array<uint8_t, 16> id{};
    for (uint8_t& b : id) {
      seed = seed * 1664525 + 1013904223;
      b = static_cast<uint8_t>(seed >> 24);
    }
    const int64_t at = kT0 + i * 997;
    s.seen[base::Hex(id)] = {"v" + std::to_string(i % 50), at - 5000, at};
    size += 32 + 40;
  }
  return s;
}

base::Key32 Key(uint8_t b) {
  base::Key32 k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = b;
  return k;
}

void BM_SealOpenPersonal(benchmark::State& state) {
  const vsync::PersonalState s = StateOf(1 << 20, 1);
  const base::Key32 key = Key(3);
  const vsync::DeviceID device{1};
  for (auto _ : state) {
    auto sealed = vsync::SealPersonal(s, key, kVault, device);
    auto opened = vsync::OpenPersonal(*sealed, key, kVault, device);
    if (!opened.ok() || opened->seen.size() != s.seen.size()) state.SkipWithError("round trip");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(vsync::PersonalStateJson(s)->size()));
}
BENCHMARK(BM_SealOpenPersonal)->Unit(benchmark::kMillisecond)->UseRealTime();

// The state's JSON there and back, which the sealed form adds to the baseline's work.
void BM_JsonOnly(benchmark::State& state) {
  const vsync::PersonalState s = StateOf(1 << 20, 1);
  for (auto _ : state) {
    auto json = vsync::PersonalStateJson(s);
    auto back = vsync::ParsePersonalState(*json);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_JsonOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same JSON, compressed and sealed by hand and back: the work the sealed form cannot avoid.
void BM_ZlibXChaChaByHand(benchmark::State& state) {
  const std::string json = *vsync::PersonalStateJson(StateOf(1 << 20, 1));
  const base::Key32 key = Key(3);
  std::vector<uint8_t> nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  for (auto _ : state) {
    uLongf packed_size = compressBound(json.size());
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(json.data()), json.size(),
              9);
    std::vector<uint8_t> sealed(packed_size + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long sealed_size = 0;
    randombytes_buf(nonce.data(), nonce.size());
    crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &sealed_size, packed.data(),
                                               packed_size, nullptr, 0, nullptr, nonce.data(),
                                               key.data());
    std::vector<uint8_t> opened(packed_size);
    unsigned long long opened_size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &opened_size, nullptr,
                                                   sealed.data(), sealed_size, nullptr, 0,
                                                   nonce.data(), key.data()) != 0) {
      state.SkipWithError("open");
    }
    std::string back(json.size(), '\0');
    uLongf back_size = back.size();
    uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, opened.data(), opened_size);
    if (back_size != json.size()) state.SkipWithError("round trip");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(json.size()));
}
BENCHMARK(BM_ZlibXChaChaByHand)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dev node over TLS, whose root TAVRY_CLOUD_CA names, and a person of four devices in one
// vault there, each slot holding a state whose JSON is about `bytes` long.
struct Person {
  wsconn::TestPki pki;
  std::unique_ptr<devnode::Node> node;
  std::string address;
  std::shared_ptr<vsync::PersonSet> set = std::make_shared<vsync::PersonSet>();
  const size_t bytes;
  vsync::PersonalState mine = StateOf(bytes, 7);
  int64_t now = kT0;

  explicit Person(size_t state_bytes) : bytes(state_bytes) {
    setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
    devnode::Options options;
    options.tls_cert = pki.node_cert;
    options.tls_key = pki.node_key;
    node = std::move(devnode::Node::Start(options)).value();
    for (const auto& [transport, addr] : node->Addresses()) {
      if (transport == "tls") address = addr;
    }
    vsync::VaultEntry& entry = set->vaults.emplace_back();
    entry.vault_id = kVault;
    entry.node = address;
    entry.personal_key = Key(5);
    for (uint8_t n = 1; n <= 4; ++n) {
      vsync::PersonDevice& d = set->devices.emplace_back();
      d.id[0] = n;
      d.in_vaults.push_back({.vault = kVault, .device = d.id});
    }
    for (uint8_t n = 2; n <= 4; ++n) {
      const vsync::PersonalState theirs = StateOf(bytes, n);
      identity::PersonalCarry other(Sources(vsync::DeviceID{n}, theirs));
      (void)other.WriteSlot();
    }
  }
  ~Person() { unsetenv("TAVRY_CLOUD_CA"); }

  identity::PersonalSources Sources(const vsync::DeviceID& self, vsync::PersonalState state) {
    auto held = std::make_shared<vsync::PersonalState>(std::move(state));
    identity::PersonalSources s;
    s.vault = kVault;
    s.self = self;
    s.now = [this] { return now; };
    s.after = [](std::chrono::milliseconds, std::function<void()>) {};
    s.background = [](std::function<void()> fn) { fn(); };
    s.person_set = [this]() -> base::Result<identity::PersonalSources::SetPtr> { return set; };
    s.offer_key = [this](const base::Key32&) -> base::Result<identity::PersonalSources::SetPtr> {
      return set;
    };
    s.exchange = [](const std::string& node, int port, std::string_view,
                    const cp::RecoveryReq& req) {
      return identity::RecoveryExchange(node, port, req);
    };
    s.send_live = [](std::string_view) { return false; };
    s.state = [held] { return *held; };
    s.pruned = [this, held](int64_t) {
      // A new mark each round, so that every round writes its slot.
      held->seen["round"] = {"v", now, now};
      return *held;
    };
    s.adopt = [held](const vsync::PersonalState& in) { return held->Merge(in).Any(); };
    return s;
  }
};

void BM_PersonalRound(benchmark::State& state) {
  Person p(static_cast<size_t>(state.range(0)));
  identity::PersonalCarry carry(p.Sources(vsync::DeviceID{1}, p.mine));
  for (auto _ : state) {
    ++p.now;
    if (!carry.WriteSlot()) state.SkipWithError("the slot was not written");
    (void)carry.ReadSlots();
  }
}
BENCHMARK(BM_PersonalRound)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The round's four exchanges, made and signed ahead, one connection each.
void BM_FourRecoveryExchanges(benchmark::State& state) {
  Person p(static_cast<size_t>(state.range(0)));
  const base::Key32 key = *p.set->vaults[0].personal_key;
  std::vector<uint8_t> sealed = *vsync::SealPersonal(p.mine, key, kVault, vsync::DeviceID{1});
  const base::SecretArray<64> slot = vsync::PersonalSlotKey(key, kVault, vsync::DeviceID{1});
  const gob::Bytes pub(slot.begin() + 32, slot.end());
  std::vector<cp::RecoveryReq> gets;
  for (uint8_t n = 2; n <= 4; ++n) {
    const base::SecretArray<64> other = vsync::PersonalSlotKey(key, kVault, vsync::DeviceID{n});
    gets.push_back(
        {.kind = "get",
         .address = vsync::RecoveryAddress(gob::Bytes(other.begin() + 32, other.end()))});
  }
  int64_t at = kT0 + 1'000'000;
  for (auto _ : state) {
    ++at;
    const std::array<uint8_t, 64> sig = vsync::SignSlotPut(slot, at, sealed);
    auto put = identity::RecoveryExchange(p.address, 0,
                                          {.kind = "put",
                                           .address = vsync::RecoveryAddress(pub),
                                           .pub = pub,
                                           .at = at,
                                           .blob = sealed,
                                           .sig = gob::Bytes(sig.begin(), sig.end())});
    if (!put.ok() || !put->err.empty()) state.SkipWithError("put");
    for (const cp::RecoveryReq& get : gets) {
      auto resp = identity::RecoveryExchange(p.address, 0, get);
      if (!resp.ok() || resp->blob.empty()) state.SkipWithError("get");
    }
  }
}
BENCHMARK(BM_FourRecoveryExchanges)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
