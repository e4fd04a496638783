// A note's threads as a person is shown them, beside the engine's plain read of the same threads,
// in the same run:
// - the view of 500 threads, 50 of them undecided suggestions each made against a version of its
//   own, at a version no view has seen (every suggestion checked anew; target: at most 4x), and
//   again at the same version (the checks kept; at most 1.5x);
// - a draft made from an older version previewed merged into the note now, beside rebuilding
//   that version and writing the draft onto it alone (at most 1.3x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "notedoc/absorb.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/engine/live_doc.h"
#include "reconcile/engine/threads/note_suggestions.h"
#include "reconcile/engine/threads/thread_reads.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::Inside;

constexpr int kParagraphs = 500;
constexpr int kSuggestions = 50;

std::string Paragraph(int i, bool changed) {
  return "Paragraph " + std::to_string(1000 + i) + (changed ? " reads better now" : " says it") +
         ", and goes on a while to be a paragraph.\n\n";
}

std::string Body(int changed) {
  std::string text = "# Review\n\n";
  for (int i = 0; i < kParagraphs; ++i) text += Paragraph(i, i == changed);
  return text;
}

// A vault on a folder whose syncs cost nothing, with one open note of 500 paragraphs: 450 threads
// about the whole note, then 50 suggestions, each changing a paragraph of its own from the
// version the one before left.
struct Vault {
  BenchDir dir{"/dev/shm"};
  std::unique_ptr<Coordinator> c;
  std::string handle;
  tavry::vsync::NoteID note{};
  std::string old_version, old_draft;  // a version before the suggestions, and a draft from it
  std::string first;                   // the first thread's id
  std::string error;

  Vault() {
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    (void)tavry::atomicfile::WriteFile(root + "/Review.md", Body(-1), 0644);
    auto opened = Coordinator::Open(root, tavry::reconcile::OpenOptions{});
    if (!opened.ok()) {
      error = opened.error().Text();
      return;
    }
    c = std::move(*opened);
    c->WaitSettled();
    auto doc = c->live().OpenDoc("Review.md");
    if (!doc.ok()) {
      error = doc.error().Text();
      return;
    }
    handle = doc->handle;
    note = c->comments().NoteOfHandle(handle);
    old_version = doc->version;
    old_draft = Body(kParagraphs - 1);
    const std::string me = c->comments().CommentAuthor(note);
    auto filled = Inside(*c).engine().threads().CommentWrite(
        handle,
        [&](tavry::reconcile::LiveEntry&, tavry::crdt::Doc& d) -> tavry::base::Result<void> {
          for (int i = 0; i < kParagraphs - kSuggestions; ++i) {
            const std::string id = tavry::notedoc::NewID();
            if (first.empty()) first = id;
            TAVRY_RETURN_IF_ERROR(tavry::notedoc::AddThread(
                d, id, std::nullopt, tavry::notedoc::NewID(), me, i, "Is this right?"));
          }
          return tavry::base::Ok();
        });
    if (!filled.ok()) error = filled.error().Text();
    for (int i = 0; i < kSuggestions && error.empty(); ++i) {
      auto filed = c->suggestions().ProposeEdit(handle, Version(), Body(i * 7), "");
      if (!filed.ok()) error = filed.error().Text();
    }
  }
  std::string Version() {
    return tavry::reconcile::EncodeVersion(Inside(*c).docs().HeadsOf(note).value());
  }
  // The note's version moves on and its text stays: a thread resolved, or reopened.
  void MoveOn(bool resolved) { (void)c->comments().SetThreadResolved(handle, first, resolved); }
  ~Vault() {
    if (c) (void)c->Close();
  }
};

Vault& V() { return tavry::bench::Shared<Vault>::Get(); }

bool Ready(benchmark::State& state) {
  if (V().error.empty()) return true;
  state.SkipWithError(V().error.c_str());
  return false;
}

// What the engine reads of the threads with no judging: the threads and where each stands.
void RawRead(Vault& v) {
  auto doc = Inside(*v.c).engine().live().LiveDoc(v.note);
  if (!doc.ok()) return;
  std::vector<tavry::notedoc::Thread> threads = tavry::reconcile::ReadThreads(*doc);
  benchmark::DoNotOptimize(tavry::notedoc::ThreadSpans(*doc, threads));
}

// Each iteration at a version no view has seen when `fresh`.
void Views(benchmark::State& state, bool fresh, bool judged) {
  if (!Ready(state)) return;
  Vault& v = V();
  bool resolved = true;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      v.MoveOn(resolved);
      resolved = !resolved;
      state.ResumeTiming();
    }
    if (judged) {
      auto view = v.c->comments().NoteThreads(v.handle, "owner");
      if (!view.ok()) return state.SkipWithError(view.error().Text().c_str());
      benchmark::DoNotOptimize(view);
    } else {
      RawRead(v);
    }
  }
}

void BM_NoteThreadsFirstView(benchmark::State& state) { Views(state, true, true); }
BENCHMARK(BM_NoteThreadsFirstView)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_NoteThreadsFirstView_Baseline(benchmark::State& state) { Views(state, true, false); }
BENCHMARK(BM_NoteThreadsFirstView_Baseline)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_NoteThreadsRepeatedView(benchmark::State& state) { Views(state, false, true); }
BENCHMARK(BM_NoteThreadsRepeatedView)->Unit(benchmark::kMillisecond);

void BM_NoteThreadsRepeatedView_Baseline(benchmark::State& state) { Views(state, false, false); }
BENCHMARK(BM_NoteThreadsRepeatedView_Baseline)->Unit(benchmark::kMillisecond);

void BM_PreviewDraft(benchmark::State& state) {
  if (!Ready(state)) return;
  Vault& v = V();
  for (auto _ : state) {
    auto preview = v.c->suggestions().PreviewDraft(v.handle, v.old_version, v.old_draft);
    if (!preview.error.ok()) return state.SkipWithError(preview.error.error().Text().c_str());
    benchmark::DoNotOptimize(preview);
  }
}
BENCHMARK(BM_PreviewDraft)->Unit(benchmark::kMillisecond);

// The branch alone: the note rebuilt at the older version and the draft written onto it.
void BM_PreviewDraft_Baseline(benchmark::State& state) {
  if (!Ready(state)) return;
  Vault& v = V();
  const tavry::vsync::Heads base = tavry::reconcile::DecodeVersion(v.old_version);
  for (auto _ : state) {
    auto branch = Inside(*v.c).docs().versions().LoadAtHeads(base, v.note);
    if (!branch.ok()) return state.SkipWithError(branch.error().Text().c_str());
    // What the engine writes a text note's text with.
    benchmark::DoNotOptimize(tavry::notedoc::Absorb(*branch, v.old_draft));
  }
}
BENCHMARK(BM_PreviewDraft_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::bench::Shared<Vault>::Close)
