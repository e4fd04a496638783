// Deleting an organisation's vault with its keys, through a dev node and a dev hub in this
// process over loopback TCP, each beside its baseline in the same run:
// - choosing the owner's keys for a vault of 100 buckets (every destroy key granted), against
//   deriving those 100 keys bare (at most 1.1x);
// - deleting a registered vault of 20 buckets (reading the people document, a signed notice and a
//   keyed "delete" per bucket, the register marked), against 20 bare keyed "delete" exchanges,
//   each on a link of its own with the node's challenge (at most 1.2x). Each iteration of either
//   deletes 20 buckets the node has never seen, granted while the timer is stopped.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "orgs/destroy_keys.h"
#include "orgs/list_call.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_vault_delete.h"
#include "owned_org.h"
#include "vident/roots.h"
#include "vsync/realm/destroy_fill.h"

namespace {

using namespace tavry;

constexpr int kChosen = 100;
constexpr int kDeleted = 20;

cloudproto::Rendezvous AtNode(const vsync::Hash32& bucket) {
  cloudproto::Rendezvous r;
  std::copy(bucket.begin(), bucket.end(), r.begin());
  return r;
}

struct Fixture {
  BenchDir dir;
  std::unique_ptr<devnode::Node> node = std::move(*devnode::Node::Start(devnode::Options{}));
  devhub::DevHub hub;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.path());
  vsync::Realm realm;
  std::optional<orgs::RealmManager> manager;
  uint32_t gen = 0;
  uint32_t made = 0;

  Fixture() {
    (void)vident::LoadOrCreate(dir.path() + "/user.json");
    const vsync::NodeRef home{"tcp://" + node->Addresses().front().second, 0};
    realm = bench::OwnAcme(*person, dir.path(), hub, home);
    auto m = orgs::RealmManager::Of(*person, dir.path(), "acme");
    if (!m.ok()) return;
    manager = *m;
    gen = manager->ReadDoc().value().gen;
  }

  // A vault of `buckets` buckets the node has never seen, every destroy key granted there.
  vsync::RealmVaultEntry Fresh(int buckets) {
    vsync::RealmVaultEntry e;
    ++made;
    e.vault = std::string(24, 'a') + fmt::format("{:08x}", made);
    e.name = "Vault " + std::to_string(made);
    e.node = manager->home();
    for (int i = 0; i < buckets; ++i) {
      vsync::Hash32 bucket;
      base::RandomBytes(bucket);
      e.buckets.push_back(bucket);
    }
    vsync::FillDestroyKeys(e, realm);
    for (vsync::RealmDestroyKey& k : e.destroy) {
      (void)node->buckets().rights().Grant(AtNode(k.bucket), k.pub, {});
      k.granted = true;
      k.cert = {1};
    }
    return e;
  }
};

Fixture& F() {
  static auto* f = new Fixture();
  return *f;
}

bool Ready(benchmark::State& state) {
  if (F().manager) return true;
  state.SkipWithError("the organisation did not open");
  return false;
}

void BM_DestroyKeysFor100(benchmark::State& state) {
  if (!Ready(state)) return;
  const vsync::RealmVaultEntry e = F().Fresh(kChosen);
  for (auto _ : state) {
    auto keys = orgs::DestroyKeysFor(F().gen, *F().manager, e);
    if (!keys || keys->size() != kChosen) state.SkipWithError("no keys");
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_DestroyKeysFor100)->Unit(benchmark::kMicrosecond);

void BM_BareDerivations100(benchmark::State& state) {
  if (!Ready(state)) return;
  const vsync::RealmVaultEntry e = F().Fresh(kChosen);
  for (auto _ : state) {
    for (const vsync::Hash32& bucket : e.buckets) {
      benchmark::DoNotOptimize(F().realm.DestroyKey(bucket));
    }
  }
}
BENCHMARK(BM_BareDerivations100)->Unit(benchmark::kMicrosecond);

void BM_DeleteRealmVault20(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::RealmVaultEntry e = F().Fresh(kDeleted);
    // The register holds this vault alone, as every iteration finds it.
    (void)F().manager->EditDoc([&](orgs::RealmDocument& d) {
      d.doc.vaults.clear();
      d.doc.vaults[e.vault] = e;
      return true;
    });
    state.ResumeTiming();
    auto at = orgs::DeleteRealmVault(*F().person, F().dir.path(), "acme", e.vault, false);
    if (!at.ok()) state.SkipWithError(at.error().Text().c_str());
  }
}
BENCHMARK(BM_DeleteRealmVault20)->Unit(benchmark::kMillisecond);

void BM_BareKeyedDeletes20(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::RealmVaultEntry e = F().Fresh(kDeleted);
    state.ResumeTiming();
    for (const vsync::Hash32& bucket : e.buckets) {
      const vsync::RendezvousKey key = F().realm.DestroyKey(bucket);
      auto link = orgs::ListLink::Dial(e.node);
      if (!link.ok()) state.SkipWithError("no link");
      const std::vector<uint8_t> nonce = link->link().Challenge();
      cloudproto::BlobReq req{.kind = "delete"};
      req.rendezvous = AtNode(bucket);
      req.key_pub.assign(key.pub.begin(), key.pub.end());
      const auto proof = key.Prove("admin:delete", nonce);
      req.key_proof.assign(proof.begin(), proof.end());
      if (!link->Exchange(req).ok()) state.SkipWithError("a delete failed");
    }
  }
}
BENCHMARK(BM_BareKeyedDeletes20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
