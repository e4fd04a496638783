// A peer's change applied to a note open in an editor, in a vault of 10,000 notes with plain
// files: from the chunk landed in the store to the live document caught up and the file written.
// Beside it in the same run, a local edit of the same note through the same engine (commit and
// file write), the least a change reaching that note's file must cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/log.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace {

using tavry::reconcile::Coordinator;

struct Vault {
  BenchDir dir;
  std::unique_ptr<Coordinator> c;
  tavry::vsync::NoteID note{};
  std::string body;
  int edits = 0;
  Vault() {
    tavry::base::SetLogSink([](std::string_view) {});
    (void)tavry::localsettings::Update(dir.path(), nullptr,
                                       [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < 10000; ++i) {
      std::string text = "# Note " + std::to_string(i) + "\n\n";
      while (text.size() < 600) text += "Words of note " + std::to_string(i) + " go on.\n";
      (void)tavry::atomicfile::WriteFile(
          dir.path() + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md", text,
          0644);
    }
    c = *Coordinator::Open(dir.path(), {});
    note = *Inside(*c).index().IDForPath("f0/Note 0.md");
    (void)c->live().OpenDoc("f0/Note 0.md");
    body = *tavry::notedoc::Body(*Inside(*c).docs().Load(note));
  }
  // The body with one more line, as the next edit leaves it.
  std::string Next() { return body += "line " + std::to_string(++edits) + "\n"; }
};

// Made once and never closed (a coordinator is not torn down after main); its folder goes at
// exit.
Vault& Shared() {
  static Vault* v = [] {
    auto* made = new Vault;
    static const std::string path = made->dir.path();
    std::atexit([] { (void)tavry::base::RemoveAll(path); });
    return made;
  }();
  return *v;
}

void BM_ApplyPeerChangeToOpenNote(benchmark::State& state) {
  Vault& v = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    tavry::crdt::Doc peer =
        Inside(*v.c).docs().Load(v.note)->ForkWithActorId(tavry::crdt::NewActorId());
    (void)tavry::notedoc::Absorb(peer, v.Next());
    (void)Inside(*v.c).docs().Commit(peer, v.note);
    state.ResumeTiming();
    if (auto applied = v.c->incoming().ApplyChanged({v.note}); !applied.ok()) {
      state.SkipWithError(applied.error().Text().c_str());
    }
  }
}
BENCHMARK(BM_ApplyPeerChangeToOpenNote)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LocalEditOfTheSameNoteBaseline(benchmark::State& state) {
  Vault& v = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::string next = v.Next();
    state.ResumeTiming();
    if (auto set = v.c->edits().SetNoteBody("f0/Note 0.md", next); !set.ok()) {
      state.SkipWithError(set.error().Text().c_str());
    }
  }
}
BENCHMARK(BM_LocalEditOfTheSameNoteBaseline)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
