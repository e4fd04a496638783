// The organisation upkeep of one vault that an organisation of 500 people in 50 groups claims,
// every group admitted, everyone given writing access and invited already, against an
// in-process loopback dev node: a forced run beside reading the people document alone in the
// same run (at most 2x), an unforced run inside the pace, which sends the node nothing, and a
// settled vault's forced run, whose grant and master steps write nothing (the node counts the
// people document's writes; the keyring's generation stays). The register holds 1,000 vaults:
// listing it beside reading the people document alone (at most 1.5x), each vault's managers'
// destroy key granted, so that every row is worked out as deletable.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "fixture_main.h"
#include "orgs/front_entries.h"
#include "orgs/realm_manager.h"
#include "owned_org.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/realm_vault_settle.h"
#include "tavry/host/vault_service.h"
#include "vident/roots.h"
#include "vsync/keys/key_deletion.h"

namespace {

using namespace tavry;

constexpr int kPeople = 500;
constexpr int kGroups = 50;
constexpr int kVaults = 1000;

// Pads the number on the left with "a" to 32 hex digits: 42 becomes thirty "a"s and "42". As "a"
// is not a decimal digit, two different numbers cannot give the same id. Groups and vaults share
// these ids but live in separate maps.
std::string GroupId(int g) {
  std::string n = std::to_string(g);
  return std::string(32 - n.size(), 'a') + n;
}

// One in-process setup that the benchmarks share. The constructor returns early when a step fails,
// leaving `manager` empty, which is what Ready tests. Members are destroyed in reverse order, so
// the service goes before the hub and the node, and the directories go last.
struct Fixture {
  BenchDir config, vaults;
  std::unique_ptr<devnode::Node> node = std::move(*devnode::Node::Start(devnode::Options{}));
  devhub::DevHub hub;
  std::unique_ptr<VaultService> svc;
  std::shared_ptr<reconcile::Coordinator> coord;
  std::optional<orgs::RealmManager> manager;

  Fixture() {
    // Both environment variables are set before the service is made, so that it starts with the
    // temporary config directory and the loopback node.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const vsync::NodeRef home{"tcp://" + node->Addresses().front().second, 0};
    setenv("TAVRY_CLOUD_ADDR", home.addr.c_str(), 1);
    svc = std::make_unique<VaultService>();
    const std::string dir = orgs::PersonDir(*svc->person());
    std::filesystem::create_directories(dir);
    (void)vident::LoadOrCreate(dir + "/user.json");
    bench::OwnAcme(*svc->person(), dir, hub, home);
    // A day is far longer than a run, so that periodic organisation passes do not add to the
    // timings or to the node's counts.
    svc->passes().SetOrgTick(std::chrono::hours(24));
    // Applies to the vault created next, so it has to come before CreateVault.
    svc->folders().FoundNextVaultIn(hub.URL(), "acme");
    std::filesystem::create_directories(vaults.path() + "/Team");
    if (!svc->folders().CreateVault({}, vaults.path() + "/Team").ok()) return;
    coord = svc->CoordinatorWait({}, std::chrono::seconds(300)).coord;
    if (coord == nullptr || !coord->Settle().ok()) return;
    auto m = orgs::RealmManager::Of(*svc->person(), dir, "acme");
    if (!m.ok()) return;
    manager = *m;
    Populate();
  }
  ~Fixture() {
    // The fixture's own reference to the coordinator is dropped before the service shuts down.
    // `svc` is set by now even after a failed setup, as the constructor makes it before its first
    // early return.
    coord.reset();
    svc->Shutdown();
  }

  // 500 synced people, each in one of 50 groups, every group admitted and everyone's invitation
  // recorded, so that a run finds the vault settled.
  void Populate() {
    // Filled inside the document edit and stored by EditRealmAccess afterwards, so that the
    // vault's own record names the same groups, users and roles as the document.
    RealmAccess access;
    const std::string here = base::Hex(coord->VaultId());
    (void)manager->EditDoc([&](orgs::RealmDocument& d) {
      // This key and the `gen` stored below both come from d.gen, so a destroy key is recorded
      // under the generation it was derived for. Without a document key the vault entries get no
      // managers' key.
      const std::optional<base::Key32> doc_key = manager->DocKey(d.gen);
      for (int g = 0; g < kGroups; ++g) {
        vsync::RealmGroup& group = d.doc.groups[GroupId(g)];
        group.id = GroupId(g);
        group.name = "Group " + std::to_string(g);
        group.updated_at = 1;
        access.groups[group.id] = "writer";
      }
      for (int v = 0; v < kVaults; ++v) {
        const std::string id = GroupId(v);  // 32 hex digits too
        vsync::RealmVaultEntry& e = d.doc.vaults[id];
        e.vault = id;
        // Names count down while v counts up, and alternate in case: v = 0 is "Vault 1000", v = 1
        // is "vault 999". A listing sorted by name does not find them in order already.
        e.name = (v % 2 ? "vault " : "Vault ") + std::to_string(kVaults - v);
        e.node = {"tcp://node.example", 443};
        // Two bytes of v keep the 1,000 buckets distinct: v = 258 gives 2 and 1. The low byte
        // alone would repeat after 256 vaults.
        e.buckets = {vsync::Hash32{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}};
        if (doc_key) {
          const vsync::PubKey pub = vsync::ManagersDestroyKey(*doc_key, e.buckets[0]).pub;
          e.managers = {{.bucket = e.buckets[0],
                         .pub = {pub.begin(), pub.end()},
                         .granted = true,
                         .cert = {1},
                         .gen = d.gen}};
        }
        e.settled_to = e.settled_at = 1;
        // Ten people per vault, from a start that varies with v: v = 9 takes 2, 52 and so on up to
        // 452. The keys have to match the invitations made in the loop below.
        for (int i = v % 7; i < kPeople; i += 50) {
          e.people["invitation-" + std::to_string(i)].role = "writer";
        }
      }
      for (int i = 0; i < kPeople; ++i) {
        vsync::RealmPerson p;
        p.invite = "invitation-" + std::to_string(i);
        p.member = "member-" + std::to_string(i);
        p.name = "Person Number " + std::to_string(i);
        p.role = "member";
        p.member_key = base::Ed25519Random().pub;
        p.box = base::X25519Random().pub;
        p.user = base::Hex(std::span<const uint8_t>(p.member_key).first(16));
        p.added_at = p.updated_at = 1'700'000'000'000 + i;
        p.vaults[here] = {.role = "writer", .at = 1};
        d.doc.people[p.invite] = p;
        // Person 123 joins group 23, which makes ten people to a group.
        d.doc.groups[GroupId(i % kGroups)].people.push_back(p.invite);
        // Marks the invitation as sent, with the same user, role and group as in the document, so
        // that a settling run has nothing left to deliver.
        access.sent[p.invite] =
            RealmSent{1, p.user, "link-" + std::to_string(i), "writer", {GroupId(i % kGroups)}};
      }
      return true;
    });
    (void)EditRealmAccess(*coord, [&](RealmAccess& a) {
      a = access;
      return true;
    });
  }
};

Fixture& F() { return tavry::bench::Shared<Fixture>::Get(); }

// Called ahead of the timed loops: the first call builds the fixture, and the benchmarks
// dereference `manager` without a test of their own.
bool Ready(benchmark::State& state) {
  if (F().manager) return true;
  state.SkipWithError("the organisation's vault did not open");
  return false;
}

void BM_SettleRealmVault(benchmark::State& state) {
  if (!Ready(state)) return;
  // Counted from a snapshot, as the node has already served the fixture's setup and perhaps other
  // benchmarks. The counter is a total over all iterations, not an average.
  const uint64_t before = F().node->counters().BucketRequests("list-deliver");
  for (auto _ : state) SettleRealmVault(*F().coord, F().svc->person(), /*force=*/true);
  state.counters["deliveries"] =
      static_cast<double>(F().node->counters().BucketRequests("list-deliver") - before);
}
BENCHMARK(BM_SettleRealmVault)->Unit(benchmark::kMillisecond);

void BM_SettleRealmVault_Baseline(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(F().manager->ReadDoc());
}
BENCHMARK(BM_SettleRealmVault_Baseline)->Unit(benchmark::kMillisecond);

void BM_SettleRealmVaultPaced(benchmark::State& state) {
  if (!Ready(state)) return;
  // Run once untimed, so that the unforced runs below fall inside the pace. The snapshot follows
  // it to leave its requests out.
  SettleRealmVault(*F().coord, F().svc->person(), /*force=*/true);
  const uint64_t before = F().node->counters().BucketRequests();
  for (auto _ : state) SettleRealmVault(*F().coord, F().svc->person(), /*force=*/false);
  state.counters["requests"] = static_cast<double>(F().node->counters().BucketRequests() - before);
}
BENCHMARK(BM_SettleRealmVaultPaced)->Unit(benchmark::kMicrosecond);

void BM_SettledVaultWritesNothing(benchmark::State& state) {
  if (!Ready(state)) return;
  // Brings the vault to its settled state first, so that the document writes and key generations
  // counted below come from repeated runs alone.
  SettleRealmVault(*F().coord, F().svc->person(), /*force=*/true);
  const uint64_t before = F().node->counters().BucketRequests("list-doc-put");
  const uint16_t gen = F().coord->sync().CurrentKeyring()->KeyGen();
  for (auto _ : state) SettleRealmVault(*F().coord, F().svc->person(), /*force=*/true);
  state.counters["doc_writes"] =
      static_cast<double>(F().node->counters().BucketRequests("list-doc-put") - before);
  state.counters["rotations"] =
      static_cast<double>(F().coord->sync().CurrentKeyring()->KeyGen() - gen);
}
BENCHMARK(BM_SettledVaultWritesNothing)->Unit(benchmark::kMillisecond);

void BM_RealmVaults(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::string dir = orgs::PersonDir(*F().svc->person());
  size_t rows = 0, deletable = 0;
  for (auto _ : state) {
    auto listed = RealmVaults(*F().svc->person(), dir, "acme");
    // A failed listing raises no error here but shows as 0 rows. Both counts start again in each
    // iteration, so the counters give the last listing, not a sum.
    rows = listed.ok() ? listed->size() : 0;
    deletable = 0;
    // One branch is a temporary, so the conditional yields a copy of the list; that copy and the
    // counting are part of the measured time.
    for (const RealmVaultView& r : listed.ok() ? *listed : std::vector<RealmVaultView>{}) {
      deletable += r.deletable ? 1 : 0;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["deletable"] = static_cast<double>(deletable);
}
BENCHMARK(BM_RealmVaults)->Unit(benchmark::kMillisecond);

void BM_RealmVaults_Baseline(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(F().manager->ReadDoc());
}
BENCHMARK(BM_RealmVaults_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::bench::Shared<Fixture>::Close)
