// Removing a member from a vault of 10,000 notes, each beside its baseline in the same run: the
// cutoff over every stored note (beside a bare loop of HeadsOf over the same notes, and with the
// store's listing before it), and the whole removal without a node (beside the cutoff and one
// membership edit that records the same removal, measured alone, in turn with it). The rotation
// each removal starts is waited for outside the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "keyed_vault.h"
#include "keygen/home_keys.h"
#include "keygen/member_removal.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/manifest/bases.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "owner_vault.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace keygen = tavry::keygen;
namespace membership = tavry::membership;
namespace notedoc = tavry::notedoc;
namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;

constexpr int kNotes = 10'000;
constexpr int kMembers = 32;  // more than every removal of the run takes

// One vault its owner founded, with 10,000 notes and writers to remove.
struct Vault {
  BenchDir dir;
  std::shared_ptr<const membership::VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> c;
  std::vector<vsync::NoteID> notes;
  std::vector<std::string> members;
  size_t next_member = 0;

  Vault() {
    tavry::base::SetLogSink([](std::string_view) {});
    c = tavry::bench::KeyedVault(dir.path(), identity, kNotes);
    AddWriters();
    notes = docs().Notes().value();
  }
  void AddWriters() {
    const int64_t now = tavry::base::NowUnixMillis();
    auto added = rights().EditStatements(
        std::nullopt, [&](tavry::crdt::Doc& d) -> tavry::base::Result<bool> {
          members.clear();
          for (int i = 0; i < kMembers; ++i) {
            std::string id = std::string(24, 'a') + std::to_string(10'000'000 + i);
            TAVRY_RETURN_IF_ERROR(notedoc::PutMember(d, {.id = id,
                                                         .sign_pub = notedoc::ByteString(32, 7),
                                                         .role = "writer",
                                                         .added_by = identity->user.id.Hex(),
                                                         .added_at = now}));
            members.push_back(std::move(id));
          }
          return true;
        });
    if (!added.ok()) std::abort();
  }
  std::string NextMember() { return members.at(next_member++); }
  membership::HomeRights& rights() { return *membership::HomeRights::Of(*c); }
  vsync::DocStore& docs() { return reconcile::ScopeStore::Of(*c); }
  keygen::HomeKeys& keys() { return *keygen::HomeKeys::Of(*c); }
  // Until the removals' rotation has landed and based every note.
  void AwaitRotation() {
    while (!keys().OwedRemovals().Load().empty() ||
           !notedoc::HomeBasesDone(docs().Load(vsync::kHomeManifestID).value(),
                                   c->sync().CurrentKeyring()->HomeKey().gen)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

Vault* made = nullptr;

Vault& TheVault() {
  if (made == nullptr) made = new Vault();
  return *made;
}

void BM_HeadsLoop(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    for (const vsync::NoteID& note : v.notes) benchmark::DoNotOptimize(v.docs().HeadsOf(note));
  }
}

// Over the same notes as the loop of heads.
void BM_Cutoff(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) benchmark::DoNotOptimize(keygen::CutoffAtHeads(v.docs(), v.notes));
}

// As the removal takes it, the store's listing of its notes first; for the listing's share.
void BM_CutoffListed(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    benchmark::DoNotOptimize(keygen::CutoffAtHeads(v.docs(), v.docs().Notes().value()));
  }
}

// The cutoff and one membership edit recording the removal of the next member, as the removal
// makes them.
void CutoffAndEdit(Vault& v) {
  const tavry::vident::User& me = v.identity->user;
  const std::string member = v.NextMember();
  const notedoc::Cutoff cutoff = keygen::CutoffAtHeads(v.docs(), v.docs().Notes().value());
  auto edited = v.rights().EditStatements(
      std::nullopt, [&](tavry::crdt::Doc& d) -> tavry::base::Result<bool> {
        TAVRY_RETURN_IF_ERROR(
            notedoc::SetCutoffBy(d, member, cutoff, me.id.Hex(), me.sign_priv.span()));
        return notedoc::RemoveMemberBy(d, member, me.id.Hex(), tavry::base::NowUnixMillis(),
                                       me.sign_priv.span());
      });
  if (!edited.ok()) std::abort();
}

double SecondsOf(const std::function<void()>& run) {
  const auto began = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// Every removal adds a cutoff of 10,000 notes to the membership document, so each edit finds it a
// little larger than the one before: every iteration runs the baseline and the removal in turn,
// each first every other time, the rotation the removal starts waited for before anything else
// runs; the counters give each one's mean and their ratio. The iteration's time is the removal's.
void BM_RemoveHomeKeyBesideCutoffAndEdit(benchmark::State& state) {
  Vault& v = TheVault();
  double baseline = 0, removal = 0;
  bool baseline_first = true;
  for (auto _ : state) {
    if (baseline_first) baseline += SecondsOf([&] { CutoffAndEdit(v); });
    const double took = SecondsOf([&] {
      if (!keygen::RemoveHomeKey(*v.c, v.NextMember(), {.keep_groups = true}).ok()) std::abort();
    });
    removal += took;
    state.SetIterationTime(took);
    v.AwaitRotation();
    if (!baseline_first) baseline += SecondsOf([&] { CutoffAndEdit(v); });
    baseline_first = !baseline_first;
  }
  const auto n = double(state.iterations());
  state.counters["baseline_ms"] = baseline / n * 1000;
  state.counters["removal_ms"] = removal / n * 1000;
  state.counters["ratio"] = removal / baseline;
}

BENCHMARK(BM_HeadsLoop)->Name("BM_HeadsLoop/before")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cutoff)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CutoffListed)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HeadsLoop)->Name("BM_HeadsLoop/after")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RemoveHomeKeyBesideCutoffAndEdit)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

// The vault is closed before the process ends, so that none of its tasks outlives what it uses.
void CloseVault() {
  if (made != nullptr) (void)made->c->Close();
}

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseVault)
