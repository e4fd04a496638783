// The asset ledger over a vault of 10,000 notes, every tenth naming an attachment: the first full
// reading of every note, then a refresh when nothing moved, each beside loading every note's
// document (what a full reading of each costs at least; the notes that name an attachment were read
// once already, after the commits that made them); what emptying a trash of 1,000 notes
// would free; and purging those 1,000 notes beside deleting the same number of notes' chunks from
// the store directly, in the same run. The vault is made and settled once per run, before the
// ledger has read it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "base/fs.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "notedoc/assets.h"
#include "reconcile/coordinator/assets/asset_releases.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {
namespace {

constexpr int kNotes = 10'000;
constexpr int kTrashed = 1'000;

struct Vault {
  BenchDir dir;
  std::string root = dir.path() + "/Notes";
  std::unique_ptr<Coordinator> c;
  std::vector<vsync::NoteID> notes;
};

Vault* made_vault = nullptr;  // once Fixture made it

std::string Name(int n) {
  return "Folder " + std::to_string(n % 100) + "/Note " + std::to_string(n) + ".md";
}

// The push after the settle's commits reads the notes that name an attachment and records it in
// their documents; the benchmarks start once it is done rather than beside it.
void WaitForCommittedAssets(Vault& v) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (size_t n = 0; n < v.notes.size(); n += 10) {
    while (!v.c->releases().LedgerEntryOf(v.notes[n]) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the push their recording started
}

Vault& Fixture() {
  static Vault v;
  made_vault = &v;
  static const bool made = [] {
    (void)base::MakeDirs(v.root + "/.tavry", 0755);
    (void)localsettings::Update(v.root, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int n = 0; n < kNotes; ++n) {
      (void)base::MakeDirs(v.root + "/Folder " + std::to_string(n % 100), 0755);
      std::string text =
          "# Note " + std::to_string(n) + "\n\nSome words of note " + std::to_string(n) + ".\n";
      if (n % 10 == 0) {
        char digest[65];
        snprintf(digest, sizeof digest, "%064x", n / 10);
        text += "![p](tavry-asset:" + std::string(digest) + ".png)\n";
      }
      std::ofstream(v.root + "/" + Name(n), std::ios::binary) << text;
    }
    auto c = Coordinator::Open(v.root, OpenOptions{});
    if (!c.ok()) std::abort();
    v.c = *std::move(c);
    (void)v.c->Settle();
    for (int n = 0; n < kNotes; ++n) {
      if (auto id = Inside(*v.c).index().IDForPath(Name(n))) v.notes.push_back(*id);
    }
    WaitForCommittedAssets(v);
    return true;
  }();
  (void)made;
  return v;
}

bool ledger_read = false;  // the first full reading is done

// The vault once the ledger has read every note.
Vault& ReadFixture() {
  Vault& v = Fixture();
  if (!ledger_read) v.c->releases().RefreshLedger();
  ledger_read = true;
  return v;
}

void BM_RefreshLedgerFirst(benchmark::State& state) {
  Vault& v = Fixture();
  for (auto _ : state) {
    v.c->releases().RefreshLedger();
    ledger_read = true;
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_RefreshLedgerFirst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RefreshLedgerUnmoved(benchmark::State& state) {
  Vault& v = ReadFixture();
  for (auto _ : state) v.c->releases().RefreshLedger();
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_RefreshLedgerUnmoved)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadEveryNoteBaseline(benchmark::State& state) {
  Vault& v = Fixture();
  for (auto _ : state) {
    size_t named = 0;
    for (const vsync::NoteID& note : v.notes) {
      auto doc = Inside(*v.c).docs().Load(note);
      if (!doc.ok()) continue;
      auto content = ContentOfDoc(*doc);
      if (content.ok()) named += notedoc::AssetDigestsIn(content->body).size();
    }
    benchmark::DoNotOptimize(named);
  }
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_LoadEveryNoteBaseline)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ReclaimableByEmptyTrash1000(benchmark::State& state) {
  Vault& v = ReadFixture();
  for (int n = 0; n < kTrashed; ++n) (void)v.c->trash().NoteTrashed(Name(n));
  for (auto _ : state) {
    TrashBin::Reclaimable r = v.c->trash().ReclaimableByEmptyTrash();
    if (r.count != 0) state.SkipWithError("no attachment is held here");
  }
}
BENCHMARK(BM_ReclaimableByEmptyTrash1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_EmptyTrashOf1000(benchmark::State& state) {
  Vault& v = ReadFixture();
  for (auto _ : state) {
    if (!v.c->trash().EmptyTrash().ok()) state.SkipWithError("purge failed");
  }
}
BENCHMARK(BM_EmptyTrashOf1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DeleteChunksOf1000Baseline(benchmark::State& state) {
  Vault& v = Fixture();
  for (auto _ : state) {
    for (int n = kTrashed; n < 2 * kTrashed; ++n)
      (void)Inside(*v.c).docs().whole_notes().DeleteNote(v.notes[n]);
  }
}
BENCHMARK(BM_DeleteChunksOf1000Baseline)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The vault is closed before the program's static objects go, which its close still uses.
void CloseFixture() {
  if (made_vault != nullptr) made_vault->c.reset();
}

}  // namespace
}  // namespace tavry::reconcile

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::reconcile::CloseFixture)
