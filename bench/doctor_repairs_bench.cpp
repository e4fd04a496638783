// The doctor's note repairs on open vaults, each beside its baseline in the same run: the path
// step over 1,000 edited note files (beside taking the same files in one by one), and this
// device's cut of a note with 10,000 changes (beside writing a base of the same note alone).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/log.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "vault_corpus.h"

namespace {

namespace reconcile = tavry::reconcile;

constexpr int kPaths = 1000;
constexpr int kChanges = 10000;

std::unique_ptr<reconcile::Coordinator> OpenSettled(const std::string& root) {
  auto c = reconcile::Coordinator::Open(root, {});
  if (!c.ok() || !(*c)->Settle().ok()) std::abort();
  return *std::move(c);
}

// A settled vault of 1,000 generated notes kept as plain files.
struct PathVault {
  BenchDir dir;
  std::vector<std::string> paths;
  std::unique_ptr<reconcile::Coordinator> c;
  int round = 0;
  PathVault() {
    tavry::base::SetLogSink([](std::string_view) {});
    tavry::bench::GenerateVault(dir.path(), kPaths, 3);
    (void)tavry::localsettings::Update(dir.path(), nullptr,
                                       [](auto& s) { s.plaintext_files = true; });
    c = OpenSettled(dir.path());
    for (int i = 0; i < kPaths; ++i) paths.push_back(tavry::bench::CorpusNotePath(i));
  }
  // Every file edited outside the program, so that each path has something to take in.
  void EditFiles() {
    ++round;
    for (const std::string& rel : paths) {
      (void)tavry::atomicfile::WriteFile(dir.path() + "/" + rel,
                                         "# Edited\n\nround " + std::to_string(round) + "\n", 0644);
    }
  }
};

PathVault& Paths() {
  static PathVault v;
  return v;
}

void BM_RepairPaths(benchmark::State& state) {
  PathVault& v = Paths();
  for (auto _ : state) {
    state.PauseTiming();
    v.EditFiles();
    state.ResumeTiming();
    auto failures = v.c->history().repairs().RepairPaths(v.paths);
    if (!failures.empty()) state.SkipWithError(failures[0].detail.c_str());
  }
}

void BM_AbsorbPathsBaseline(benchmark::State& state) {
  PathVault& v = Paths();
  for (auto _ : state) {
    state.PauseTiming();
    v.EditFiles();
    state.ResumeTiming();
    for (const std::string& rel : v.paths) {
      if (auto absorbed = reconcile::Inside(*v.c).engine().absorbing().AbsorbPath(rel);
          !absorbed.ok())
        state.SkipWithError(absorbed.error().Text().c_str());
    }
  }
}
BENCHMARK(BM_AbsorbPathsBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RepairPaths)->Unit(benchmark::kMillisecond)->Iterations(5);

// A vault holding one note that was edited 10,000 times.
struct HeavyVault {
  BenchDir dir;
  std::unique_ptr<reconcile::Coordinator> c;
  tavry::vsync::NoteID note{};
  HeavyVault() {
    tavry::base::SetLogSink([](std::string_view) {});
    c = OpenSettled(dir.path());
    if (!c->edits().CreateNote("Heavy.md", "# Heavy\n").ok()) std::abort();
    for (int i = 0; i < kChanges - 1; ++i) {
      if (!c->edits().SetNoteBody("Heavy.md", "# Heavy\n\nedit " + std::to_string(i) + "\n").ok())
        std::abort();
    }
    note = *reconcile::Inside(*c).index().IDForPath("Heavy.md");
  }
};

HeavyVault& Heavy() {
  static HeavyVault v;
  return v;
}

void BM_ScopeBaseBaseline(benchmark::State& state) {
  HeavyVault& v = Heavy();
  for (auto _ : state) {
    auto based = reconcile::Inside(*v.c).docs().cuts().ScopeBase(v.note);
    if (!based.ok()) state.SkipWithError(based.error().Text().c_str());
  }
}

// One cut: afterwards the note's history is a single base.
void BM_CutHistory(benchmark::State& state) {
  HeavyVault& v = Heavy();
  for (auto _ : state) {
    auto cut = v.c->history().CutHistory(v.note);
    if (!cut.ok()) state.SkipWithError(cut.error().Text().c_str());
  }
}
BENCHMARK(BM_ScopeBaseBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CutHistory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
