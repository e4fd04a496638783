// Folders shared into scopes, each beside its baseline in the same process:
// - BM_ReconcileSteady: reconciling a scope granted one folder of 5,000 notes when nothing is to
//   change, beside loading the scope's document from the store and listing the notes under the
//   folder;
// - BM_FirstGrant: the first reconciliation after a folder of 1,000 notes that no scope carries
//   was granted to a fresh scope, beside 1,000 PrepareShare and one WriteShares into a fresh
//   scope.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "membership/scopes/scope_ids.h"
#include "membership/scopes/scope_registry.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace {

namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;

constexpr int kSteadyNotes = 5000;
constexpr int kFirstNotes = 1000;

struct Fixture {
  Fixture() {
    for (int i = 0; i < kSteadyNotes; ++i) d.Note("big/n" + std::to_string(i) + ".md", "# N\n");
    for (int i = 0; i < kFirstNotes; ++i) {
      first.push_back(d.Note("small/n" + std::to_string(i) + ".md", "# N\n"));
    }
    steady = sharing::ScopeFounding(*d.vault).CreateScope("big").value();
    Grant("big", steady);
    (void)folders().ReconcileScopeFoldersIn(steady);
  }
  sharing::ScopeFolders& folders() { return *sharing::ScopeFolders::Of(*d.vault); }
  void Grant(const std::string& path, const vsync::ScopeID& scope) { d.Grant(path, scope); }
  // Withdraws the scope's carriages of the "small" notes in one edit, so that no later round
  // counts them: each round's grant is a first one, of notes no scope carries.
  std::string Reason() { return "folder:" + d.vault->folders().FolderIDAt("small"); }
  void Withdraw(const vsync::ScopeID& scope) {
    const std::string reason = Reason();
    (void)d.registry->EditScope(scope, [&](tavry::crdt::Doc& doc) -> tavry::base::Result<bool> {
      for (const vsync::NoteID& note : first) {
        auto out = tavry::notedoc::RemoveScopeNoteVia(doc, tavry::base::Hex(note), reason,
                                                      tavry::base::NowUnixMillis());
        if (!out.ok()) return out.error();
      }
      return true;
    });
  }
  vsync::ScopeID Fresh() { return sharing::ScopeFounding(*d.vault).CreateScope("s").value(); }

  sharing::SharingDevice d;
  vsync::ScopeID steady{};
  std::vector<vsync::NoteID> first;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_ReconcileSteady(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(f.folders().ReconcileScopeFoldersIn(f.steady));
}
BENCHMARK(BM_ReconcileSteady)->Unit(benchmark::kMillisecond);

void BM_ReconcileSteady_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        tavry::reconcile::ScopeStore::Of(*f.d.vault)
            .Load(tavry::membership::ManifestOf(f.d.vault->VaultId(), f.steady)));
    benchmark::DoNotOptimize(f.folders().NotesUnder("big"));
  }
}
BENCHMARK(BM_ReconcileSteady_Baseline)->Unit(benchmark::kMillisecond);

void BM_FirstGrant(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::ScopeID scope = f.Fresh();
    f.Grant("small", scope);
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.folders().ReconcileScopeFoldersIn(scope));
    state.PauseTiming();
    f.Withdraw(scope);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstGrant)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstGrant_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  const sharing::NoteSharing sharing(*f.d.vault);
  for (auto _ : state) {
    state.PauseTiming();
    const vsync::ScopeID scope = f.Fresh();
    state.ResumeTiming();
    std::vector<sharing::ScopeNoteWrite> writes;
    for (const vsync::NoteID& note : f.first) {
      writes.push_back(sharing.PrepareShare(f.Reason(), note, scope).value());
    }
    benchmark::DoNotOptimize(sharing.WriteShares(writes, scope));
    state.PauseTiming();
    f.Withdraw(scope);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstGrant_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
