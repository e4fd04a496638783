// The identity's derivations and the walk that pins child founders, each beside its baseline in
// the same run: identityIn of a scope it derived before against one DeriveUser (at most 1/50 of
// it), and PinDerivedFounders over 4,096 held scopes three levels deep against 4,096 bare loads
// of the same documents (at most 1.5x).
#include <benchmark/benchmark.h>

#include <map>

#include "bench_dir.h"
#include "identity/child_founders.h"
#include "identity/person_in_vault.h"
#include "membership/vault/founder_pins.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/vaultdir/state_seal.h"

namespace {

using namespace tavry;

void BM_DeriveUser(benchmark::State& state) {
  base::Key32 root;
  root[0] = 1;
  const vsync::VaultID space{2};
  for (auto _ : state) benchmark::DoNotOptimize(vident::DeriveUser(root, space, 0));
}
BENCHMARK(BM_DeriveUser);

// The identity is reached through a real coordinator opened on two folders of its own, one for the
// person and one for the vault. Both lie on shared memory, which keeps disk time out of the
// figures.
void BM_IdentityInCached(benchmark::State& state) {
  BenchDir identity_dir("/dev/shm"), vault_dir("/dev/shm");
  reconcile::OpenOptions o;
  o.person = std::make_shared<reconcile::PersonContext>(identity_dir.path());
  o.attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
    identity::PersonInVault::AttachTo(v, seams);
  };
  auto vault = reconcile::Coordinator::Open(vault_dir.path(), std::move(o));
  if (!vault.ok()) {
    state.SkipWithError(vault.error().Text().c_str());
    return;
  }
  // Of looks up what the attach hook put on the coordinator, so o.attach has to be set before
  // Open.
  identity::PersonInVault& self = *identity::PersonInVault::Of(**vault);
  const vsync::ScopeID scope{0x5c};
  // The scope is tied to its vault first, and one untimed IdentityIn follows, so the first
  // derivation falls outside the loop and the timed calls repeat a question already answered.
  self.NoteScopeVault({}, scope, vsync::VaultID{0x0f});
  benchmark::DoNotOptimize(self.IdentityIn(scope));
  for (auto _ : state) benchmark::DoNotOptimize(self.IdentityIn(scope));
  (void)(*vault)->Close();
}
BENCHMARK(BM_IdentityInCached);

// A tree of 4,096 scopes under the home: 15 children, 16 grandchildren each, 16 below each of
// those; every document founded by its own key, naming its children's founders.
struct Tree {
  // The levels hold 15, 240 and 3,840 scopes, 4,095 in all, and the home makes 4,096. The whole
  // shape must stand before any document is saved, since a document names its children's keys.
  Tree() {
    std::vector<vsync::ScopeID> level{home};
    int next = 1;
    for (int fan : {15, 16, 16}) {
      std::vector<vsync::ScopeID> below;
      for (const vsync::ScopeID& parent : level) {
        for (int i = 0; i < fan; ++i, ++next) {
          // The running number fills two bytes, high one first: 300 gives c0 01 2c. It ends at
          // 4,095, so no two ids collide, and the leading c0 keeps them apart from the home's aa.
          vsync::ScopeID child{0xc0, static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)};
          children[parent].push_back(child);
          below.push_back(child);
          held.insert(child);
        }
      }
      level = std::move(below);
    }
    // founders_of fills every key before the first Saved call, which looks up the scope's own key
    // and those of its children with at().
    for (const auto& [scope, keys] : founders_of()) bytes[scope] = Saved(scope);
  }
  // Every scope's founder key.
  std::map<vsync::ScopeID, base::Ed25519Pair>& founders_of() {
    // Filled on the first call only, so held must be complete by then; a scope added later would
    // get no key.
    if (keys.empty()) {
      keys[home] = Key(home);
      for (const vsync::ScopeID& s : held) keys[s] = Key(s);
    }
    return keys;
  }
  // The id, padded with zeros to 32 bytes, is the seed, so a scope has the same key in every run.
  static base::Ed25519Pair Key(const vsync::ScopeID& s) {
    std::array<uint8_t, 32> seed{};
    std::copy(s.begin(), s.end(), seed.begin());
    return base::Ed25519FromSeed(seed);
  }
  std::string Saved(const vsync::ScopeID& scope) {
    const base::Ed25519Pair& key = keys.at(scope);
    const std::string hex = base::Hex(scope);
    crdt::Doc doc = crdt::Doc::New();
    notedoc::ByteString pub(key.pub.begin(), key.pub.end());
    (void)notedoc::SetFounder(doc, pub);
    (void)notedoc::SetScopeID(doc, hex);
    notedoc::Member m{.id = notedoc::UserIDHex(pub),
                      .sign_pub = pub,
                      .box_pub = notedoc::ByteString(32, 0x42),
                      .role = "owner"};
    // The founder vouches for itself: it is its own adder, and its own key signs the certificate.
    m.added_by = m.id;
    m.added_at = 1000;
    // The binding is computed from the member as it stands here, so the fields above are set first
    // and the certificate is put in afterwards.
    const std::array<uint8_t, 64> sig =
        base::Ed25519Sign(key.priv.span(), notedoc::MemberBinding(hex, m));
    m.cert.assign(sig.begin(), sig.end());
    (void)notedoc::PutMember(doc, m);
    for (const vsync::ScopeID& child : children[scope]) {
      const base::Ed25519Pair& ck = keys.at(child);
      (void)notedoc::SetChildGen(doc, notedoc::ChildMap::kChildren, base::Hex(child), 0, 0);
      (void)notedoc::SetChildFounder(doc, base::Hex(child),
                                     notedoc::ByteString(ck.pub.begin(), ck.pub.end()));
    }
    auto saved = doc.Save();
    return std::string(saved->begin(), saved->end());
  }
  const vsync::ScopeID home{0xaa};
  // The home is left out, while keys and bytes include it.
  std::set<vsync::ScopeID> held;
  std::map<vsync::ScopeID, std::vector<vsync::ScopeID>> children;
  std::map<vsync::ScopeID, base::Ed25519Pair> keys;
  std::map<vsync::ScopeID, std::string> bytes;
};

// Built on first use and shared by both benchmarks, so they load identical bytes; callers fetch it
// before their timed loop.
Tree& TheTree() {
  static Tree* tree = new Tree();
  return *tree;
}

// Null if the bytes don't load as a document.
std::shared_ptr<const crdt::Doc> Loaded(const std::string& bytes) {
  auto doc =
      crdt::Doc::Load(crdt::ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return doc.ok() ? std::make_shared<const crdt::Doc>(std::move(*doc)) : nullptr;
}

void BM_BareLoads(benchmark::State& state) {
  Tree& tree = TheTree();
  for (auto _ : state) {
    for (const auto& [scope, bytes] : tree.bytes) benchmark::DoNotOptimize(Loaded(bytes));
  }
}
BENCHMARK(BM_BareLoads)->Unit(benchmark::kMillisecond);

// A run over pins made by an earlier run, as every scope refresh after the first finds them.
void BM_PinDerivedFounders(benchmark::State& state) {
  Tree& tree = TheTree();
  BenchDir dir("/dev/shm");
  reconcile::StateSeal seal(dir.path());
  membership::FounderPins pins(dir.path(), seal, tree.home);
  // No document in the tree names the home's founder, so its pin is set by hand before the walk.
  const auto& home_key = tree.keys.at(tree.home);
  (void)pins.Set(notedoc::ByteString(home_key.pub.begin(), home_key.pub.end()), tree.home);
  // Outlives the single walk: the timed runs get the cache as the first run left it.
  identity::GenesisCache genesis;
  const identity::ScopeTree walk{.home = tree.home,
                                 .held = tree.held,
                                 .load =
                                     [&](const vsync::ScopeID& scope) {
                                       auto it = tree.bytes.find(scope);
                                       // Each call parses the saved bytes afresh, as the baseline
                                       // does, and keeps no document; an unknown scope gives null.
                                       return it == tree.bytes.end() ? nullptr : Loaded(it->second);
                                     },
                                 .genesis = &genesis};
  identity::PinDerivedFoundersIn(walk, pins);
  // The home's last child is number 15 and that one's last child number 255, so this pin shows
  // that the walk went below the first level.
  if (!pins.Pinned(tree.children.at(tree.children.at(tree.home).back()).back())) {
    state.SkipWithError("the walk pinned nothing");
    return;
  }
  for (auto _ : state) identity::PinDerivedFoundersIn(walk, pins);
}
BENCHMARK(BM_PinDerivedFounders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
