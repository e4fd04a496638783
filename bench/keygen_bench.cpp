// Basing every note at a new home generation, each beside its baseline in the same run: one
// basing pass over 10,000 notes (beside the same ScopeBase calls in a bare loop, run before and
// after it), and a key change
// asked for while such a pass holds the round's side of the sync lock, timed until it is granted
// (beside 64 ScopeBase calls, the most a pass runs before it looks); and the store sealed again
// under a new master with the records kept in step (beside the bare ReEncrypt).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "keyed_vault.h"
#include "keygen/home_keys.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "owner_vault.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "twodev/device.h"
#include "vident/roots.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace membership = tavry::membership;
namespace vsync = tavry::vsync;

constexpr int kNotes = 10'000;

// One vault its owner founded, with 10,000 notes.
struct Vault {
  BenchDir dir;
  std::shared_ptr<const membership::VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> c;
  std::vector<vsync::NoteID> notes;
  uint16_t next_gen = 1;

  Vault() {
    tavry::base::SetLogSink([](std::string_view) {});
    c = tavry::bench::KeyedVault(dir.path(), identity, kNotes);
    notes = reconcile::ScopeStore::Of(*c).blobs().ListNotes().value();
  }
  tavry::keygen::HomeKeys& keys() { return *tavry::keygen::HomeKeys::Of(*c); }
  vsync::DocStore& docs() { return reconcile::ScopeStore::Of(*c); }
};

Vault* made = nullptr;

Vault& TheVault() {
  if (made == nullptr) made = new Vault();
  return *made;
}

void BM_ScopeBaseLoop(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    for (const vsync::NoteID& note : v.notes) {
      benchmark::DoNotOptimize(v.docs().cuts().ScopeBase(note));
    }
  }
}

// A generation not based yet in every run, so each pass bases every note.
void BM_RecordHomeBases(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    if (!v.keys().RecordHomeBases(v.next_gen++)) state.SkipWithError("the pass stopped");
  }
}

void BM_SixtyFourScopeBases(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    for (size_t i = 0; i < 64; ++i) benchmark::DoNotOptimize(v.docs().cuts().ScopeBase(v.notes[i]));
  }
}

// From asking for the key lock, once a pass under the round lock is walking the notes, until it
// is held. The membership document is read once first, as a pass before would have: a change
// asked while a pass reads it afresh waits for that read as well.
void BM_KeyLockMidPass(benchmark::State& state) {
  Vault& v = TheVault();
  (void)v.docs().Peek(vsync::kHomeManifestID);
  for (auto _ : state) {
    const uint16_t gen = v.next_gen++;
    std::thread pass([&] {
      reconcile::SyncLock::Shared round = v.c->sync_lock().Share();
      (void)v.keys().RecordHomeBases(gen);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto asked = std::chrono::steady_clock::now();
    {
      reconcile::SyncLock::Exclusive keys = v.c->sync_lock().Exclude();
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
    pass.join();
  }
}

// The next master, made current but with nothing sealed under it yet.
vsync::KeyringPtr NextMaster(Vault& v) {
  vsync::KeyringPtr next = v.c->sync().CurrentKeyring()->Rotate().value().ring;
  reconcile::RingDoor::Adopt(*v.c, next);
  return next;
}

void BM_ReEncrypt(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    state.PauseTiming();
    vsync::KeyringPtr next = NextMaster(v);
    state.ResumeTiming();
    if (!v.docs().ring().ReEncrypt(*next).ok()) state.SkipWithError("the reseal failed");
  }
}

// With the records kept in step, the keyring file marked and the retiring master dropped.
void BM_ResealStore(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    state.PauseTiming();
    vsync::KeyringPtr next = NextMaster(v);
    state.ResumeTiming();
    if (!v.keys().ResealStore(next).ok()) state.SkipWithError("the reseal failed");
  }
}

// Every ScopeBase call stores one more snapshot, so each pass over the store finds it a little
// larger than the one before: the baseline runs both before and after the passes, and their mean
// is the figure to compare (a drift in between cancels out).
BENCHMARK(BM_ScopeBaseLoop)
    ->Name("BM_ScopeBaseLoop/before")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_RecordHomeBases)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ScopeBaseLoop)
    ->Name("BM_ScopeBaseLoop/after")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_SixtyFourScopeBases)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KeyLockMidPass)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ReEncrypt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResealStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The vault is closed before the process ends, so that none of its tasks outlives what it uses.
void CloseVault() {
  if (made != nullptr) (void)made->c->Close();
}

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseVault)
