// The membership's device keys: the verifier's key lookup on every arriving change, beside a
// hash-map find under a mutex; building the device-key table of 1,000 devices over the home and
// 20 scopes, beside verifying the same 1,000 device certificates. The scopes' rule tables come
// from the rules cache and are built outside the timed loop. An edit of the home document (50
// members, 500 devices) that changes nothing, beside loading the document alone.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/crypto.h"
#include "base/mutex.h"
#include "membership/device_keys.h"
#include "membership/edit_manifest.h"
#include "membership/membership_verifier.h"
#include "membership/reading_cache.h"
#include "membership/rights/bindings.h"
#include "membership/rights/member_chain.h"
#include "membership/rights/rule_table.h"
#include "notedoc/manifest/member_cert.h"
#include "vident/identity.h"

namespace {

namespace membership = tavry::membership;
namespace rights = tavry::membership::rights;

struct Cert {
  tavry::vsync::DeviceID id;
  std::array<uint8_t, 32> user_pub, dev_pub, box;
  int64_t at;
  std::array<uint8_t, 64> sig;
};

std::string Hex16(int n, uint8_t tag) {
  std::array<uint8_t, 16> b{};
  b[0] = tag;
  b[14] = static_cast<uint8_t>(n >> 8);
  b[15] = static_cast<uint8_t>(n);
  return tavry::base::Hex(b);
}

// One document with its founder and `members` members of `devices` devices each.
rights::Membership MakeDoc(uint8_t tag, int members, int devices, std::vector<Cert>& certs) {
  rights::Membership doc;
  doc.scope_hex = Hex16(0, tag);
  const auto founder = tavry::base::Ed25519Random();
  doc.founder.assign(founder.pub.begin(), founder.pub.end());
  for (int i = 0; i < members; ++i) {
    const auto keys = i == 0 ? founder : tavry::base::Ed25519Random();
    tavry::vident::User u;
    // The founder's id is its key's user id: the chain walk finds the founder by it.
    const std::string id = i == 0 ? tavry::notedoc::UserIDHex(keys.pub) : Hex16(i, tag);
    for (int b = 0; b < 16; ++b)
      u.id.bytes[b] = static_cast<uint8_t>(std::stoi(id.substr(2 * b, 2), nullptr, 16));
    u.sign_pub = keys.pub;
    u.sign_priv = keys.priv;
    rights::Member m;
    m.id = id;
    m.sign_pub.assign(keys.pub.begin(), keys.pub.end());
    m.role = i == 0 ? "owner" : "writer";
    m.added_by = tavry::notedoc::UserIDHex(founder.pub);
    m.added_at = 1;
    m.cert = rights::SignBinding(founder.priv.span(), rights::MemberBinding(doc.scope_hex, m));
    doc.members[id] = m;
    for (int d = 0; d < devices; ++d) {
      Cert c;
      tavry::base::RandomBytes(c.id);
      const auto dev = tavry::base::Ed25519Random();
      c.user_pub = keys.pub;
      c.dev_pub = dev.pub;
      c.box = tavry::base::X25519Random().pub;
      c.at = 10;
      c.sig = u.CertifyDevice(c.id, c.dev_pub, c.box, c.at);
      rights::Device rec;
      rec.id = tavry::base::Hex(c.id);
      rec.user = id;
      rec.sign_pub.assign(c.dev_pub.begin(), c.dev_pub.end());
      rec.box_pub.assign(c.box.begin(), c.box.end());
      rec.cert.assign(c.sig.begin(), c.sig.end());
      rec.cert_at = c.at;
      rec.added_at = 10;
      doc.devices[rec.id] = rec;
      certs.push_back(c);
    }
  }
  return doc;
}

struct World {
  std::vector<Cert> certs;
  rights::Membership home;
  rights::RuleTable home_table;
  std::vector<rights::Membership> scopes;
  std::vector<rights::RuleTable> tables;
  std::vector<membership::ScopeDoc> scope_docs;
  World() {
    home = MakeDoc(0xA0, 50, 10, certs);
    home_table = rights::RuleTableOf(home, {});
    for (int s = 0; s < 20; ++s)
      scopes.push_back(MakeDoc(static_cast<uint8_t>(0xB0 + s), 5, 5, certs));
    for (const auto& s : scopes) tables.push_back(rights::RuleTableOf(s, {}));
    for (size_t s = 0; s < scopes.size(); ++s) scope_docs.push_back({&scopes[s], &tables[s]});
  }
};

const World& TheWorld() {
  static const World w;
  return w;
}

void BM_SigningKey(benchmark::State& state) {
  const World& w = TheWorld();
  membership::MembershipVerifier v;
  v.Replace(membership::BuildDeviceKeys(w.home, w.home_table, w.scope_docs));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(v.SigningKey(w.certs[i++ % w.certs.size()].id));
}
BENCHMARK(BM_SigningKey);

void BM_SigningKey_Baseline(benchmark::State& state) {
  const World& w = TheWorld();
  tavry::base::Mutex mu;
  absl::flat_hash_map<tavry::vsync::DeviceID, tavry::vsync::PubKey> map;
  for (const Cert& c : w.certs) map[c.id] = c.dev_pub;
  size_t i = 0;
  for (auto _ : state) {
    tavry::base::MutexLock lock(mu);
    auto it = map.find(w.certs[i++ % w.certs.size()].id);
    benchmark::DoNotOptimize(it == map.end() ? tavry::vsync::PubKey{} : it->second);
  }
}
BENCHMARK(BM_SigningKey_Baseline);

void BM_RefreshCache(benchmark::State& state) {
  const World& w = TheWorld();
  for (auto _ : state) {
    auto table = membership::BuildDeviceKeys(w.home, w.home_table, w.scope_docs);
    benchmark::DoNotOptimize(table.size());
  }
}
BENCHMARK(BM_RefreshCache)->Unit(benchmark::kMillisecond);

void BM_RefreshCache_Baseline(benchmark::State& state) {
  const World& w = TheWorld();
  for (auto _ : state) {
    int ok = 0;
    for (const Cert& c : w.certs)
      ok += tavry::vident::VerifyDeviceCert(c.user_pub, c.dev_pub, c.at, c.id, c.box, c.sig);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_RefreshCache_Baseline)->Unit(benchmark::kMillisecond);

// The home document of the world as stored bytes.
const tavry::crdt::Bytes& HomeBytes() {
  static const tavry::crdt::Bytes bytes = [] {
    tavry::crdt::Doc doc = tavry::crdt::Doc::New();
    (void)membership::WriteMembership(doc, rights::Membership{}, TheWorld().home).value();
    return doc.Save().value();
  }();
  return bytes;
}

tavry::base::Result<bool> NoChange(rights::Membership&) { return false; }

// As the vault's edits run it: decided on the store's shared copy of the document, whose reading
// is kept by its heads; a copy is loaded only for an edit that writes.
void BM_EditNoChange(benchmark::State& state) {
  const tavry::crdt::Doc shared = tavry::crdt::Doc::Load(HomeBytes()).value();
  membership::ReadingCache readings;
  for (auto _ : state) {
    auto writes = membership::EditWrites(shared, NoChange, readings);
    benchmark::DoNotOptimize(writes.ok());
  }
}
BENCHMARK(BM_EditNoChange)->Unit(benchmark::kMillisecond);

void BM_EditNoChange_Baseline(benchmark::State& state) {
  const auto& bytes = HomeBytes();
  for (auto _ : state) {
    tavry::crdt::Doc doc = tavry::crdt::Doc::Load(bytes).value();
    benchmark::DoNotOptimize(doc.Heads().size());
  }
}
BENCHMARK(BM_EditNoChange_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
