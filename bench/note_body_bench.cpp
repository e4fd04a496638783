// A 100 KB note's body read by path, as search, views and embeds read it, from its stored
// projection (NoteBody) beside loading its document and writing out its file text, the way it was
// read before, in the same run. The note grew by 200 edits, as a used note does; a second note of
// the same size stored in one change shows the load at its cheapest.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "notedoc/board.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::OpenOptions;

constexpr size_t kBytes = 100 * 1024;
constexpr int kEdits = 200;

std::string Line(int i) {
  return "Line " + std::to_string(i) + " of the note, with a [[Link " + std::to_string(i % 7) +
         "]] and words enough to make a paragraph of a real note, carried on for a while.\n";
}

struct Fixture {
  BenchDir dir;
  std::unique_ptr<Coordinator> c;

  Fixture() {
    (void)tavry::localsettings::Update(dir.path(), nullptr,
                                       [](auto& s) { s.plaintext_files = false; });
    c = std::move(Coordinator::Open(dir.path(), OpenOptions{}).value());
    (void)c->Settle();
    std::string body = "# Edited\n\n";
    (void)c->edits().CreateNote("Edited.md", body);
    const size_t step = kBytes / kEdits;
    for (int i = 0; body.size() < kBytes; ++i) {
      std::string add;
      while (add.size() < step) add += Line(i);
      body += add;
      (void)c->edits().SetNoteBody("Edited.md", body);
    }
    std::string whole = "# Whole\n\n";
    for (int i = 0; whole.size() < kBytes; ++i) whole += Line(i);
    (void)c->edits().CreateNote("Whole.md", whole);
  }
  ~Fixture() { (void)c->Close(); }
};

Fixture& Vault() {
  static Fixture f;
  return f;
}

void FromProjection(benchmark::State& state, const std::string& rel) {
  Coordinator& c = *Vault().c;
  size_t bytes = 0;
  for (auto _ : state) {
    auto body = c.notes().NoteBody(rel);
    if (!body) {
      state.SkipWithError("no body");
      return;
    }
    bytes = body->size();
    benchmark::DoNotOptimize(body);
  }
  state.counters["bytes"] = double(bytes);
}

void FromDocument(benchmark::State& state, const std::string& rel) {
  Coordinator& c = *Vault().c;
  const tavry::vsync::NoteID note = *Inside(c).index().IDForPath(rel);
  size_t bytes = 0;
  for (auto _ : state) {
    auto doc = Inside(c).docs().Load(note);
    if (!doc.ok()) {
      state.SkipWithError(doc.error().Text().c_str());
      return;
    }
    auto text = tavry::notedoc::FileText(*doc);
    bytes = text.ok() ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = double(bytes);
}

void BM_BodyFromProjection_Edited(benchmark::State& state) { FromProjection(state, "Edited.md"); }
void BM_BodyFromDocument_Edited(benchmark::State& state) { FromDocument(state, "Edited.md"); }
void BM_BodyFromProjection_Whole(benchmark::State& state) { FromProjection(state, "Whole.md"); }
void BM_BodyFromDocument_Whole(benchmark::State& state) { FromDocument(state, "Whole.md"); }
// Each reading beside its baseline, one right after the other.
BENCHMARK(BM_BodyFromProjection_Edited)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodyFromDocument_Edited)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodyFromProjection_Whole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodyFromDocument_Whole)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
