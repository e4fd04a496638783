// Comment threads and suggestions written into a note's own document, each beside the edit of
// the same document it must stay close to, in the same run:
// - a new passage thread on a 100 KB note that holds 500 threads, beside one body splice
//   committed on the same live document (target: at most 2x);
// - who signed each op of 500 threads of 5 comments, beside reading those threads (at most 3x);
// - accepting a suggestion of 20 hunks, beside absorbing the same text against the same base
//   (at most 1.3x).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "note_text.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/suggested_edits.h"
#include "reconcile/engine/threads/thread_reads.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::Inside;

constexpr int kParagraphs = 40;

std::string Paragraphs(int changed_every) {
  std::string text = "# Review\n\n";
  for (int i = 0; i < kParagraphs; ++i) {
    const bool changed = changed_every > 0 && i % changed_every == 0;
    text += "Paragraph " + std::to_string(100 + i) + (changed ? " reads better now" : " says it") +
            ", and goes on a while to be a paragraph.\n\n";
  }
  return text;
}

// A vault on a folder whose syncs cost nothing: a 100 KB note with 500 passage threads, a note
// with 500 threads of 5 comments, and a note of 40 paragraphs for suggestions, each open.
struct Vault {
  BenchDir dir{"/dev/shm"};
  std::unique_ptr<Coordinator> c;
  std::string big, many, review;  // editor handles
  std::string error;

  Vault() {
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    (void)tavry::atomicfile::WriteFile(root + "/Big.md", NoteText(1, 100 * 1024), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Many.md", NoteText(2, 4 * 1024), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Review.md", Paragraphs(0), 0644);
    auto opened = Coordinator::Open(root, tavry::reconcile::OpenOptions{});
    if (!opened.ok()) {
      error = opened.error().Text();
      return;
    }
    c = std::move(*opened);
    c->WaitSettled();
    big = Open("Big.md");
    many = Open("Many.md");
    review = Open("Review.md");
    // All of a note's threads in one edit: one store commit for them. (The author is read
    // first: the edit runs under the engine lock.)
    const std::string me = Me();
    auto filled = Inside(*c).engine().threads().CommentWrite(
        big, [&](tavry::reconcile::LiveEntry&, tavry::crdt::Doc& doc) -> tavry::base::Result<void> {
          for (int i = 0; i < 500; ++i) {
            auto at = tavry::notedoc::NewAnchor(doc, i * 200, i * 200 + 12);
            if (!at.ok()) return at.error();
            TAVRY_RETURN_IF_ERROR(tavry::notedoc::AddThread(doc, tavry::notedoc::NewID(), *at,
                                                            tavry::notedoc::NewID(), me, i,
                                                            "Is this right?"));
          }
          return tavry::base::Ok();
        });
    auto talked = Inside(*c).engine().threads().CommentWrite(
        many,
        [&](tavry::reconcile::LiveEntry&, tavry::crdt::Doc& doc) -> tavry::base::Result<void> {
          for (int i = 0; i < 500; ++i) {
            const std::string id = tavry::notedoc::NewID();
            TAVRY_RETURN_IF_ERROR(tavry::notedoc::AddThread(doc, id, std::nullopt,
                                                            tavry::notedoc::NewID(), me, i, "?"));
            for (int k = 0; k < 4; ++k) {
              TAVRY_RETURN_IF_ERROR(
                  tavry::notedoc::AddComment(doc, id, tavry::notedoc::NewID(), me, i, "a reply"));
            }
          }
          return tavry::base::Ok();
        });
    if (!filled.ok()) error = filled.error().Text();
    if (!talked.ok()) error = talked.error().Text();
  }
  std::string Open(const std::string& rel) {
    auto opened = c->live().OpenDoc(rel);
    if (!opened.ok()) error = opened.error().Text();
    return opened.ok() ? opened->handle : "";
  }
  std::string Me() { return c->comments().CommentAuthor(NoteOf(review)); }
  tavry::vsync::NoteID NoteOf(const std::string& handle) {
    return c->comments().NoteOfHandle(handle);
  }
  std::string Version(const std::string& handle) {
    return tavry::reconcile::EncodeVersion(Inside(*c).docs().HeadsOf(NoteOf(handle)).value());
  }
  ~Vault() {
    if (c) (void)c->Close();
  }
};

Vault& V() { return tavry::bench::Shared<Vault>::Get(); }

void BM_AddThread(benchmark::State& state) {
  Vault& v = V();
  if (!v.error.empty()) return state.SkipWithError(v.error.c_str());
  int64_t at = 0;
  for (auto _ : state) {
    at = (at + 997) % (90 * 1024);
    auto id = v.c->comments().AddThread(v.big, v.Version(v.big), at, at + 9, "And this?");
    if (!id.ok()) return state.SkipWithError(id.error().Text().c_str());
  }
}
BENCHMARK(BM_AddThread)->Unit(benchmark::kMicrosecond)->Iterations(300);

// One body splice committed on the same live document, as an editor's push of one character.
void BM_AddThread_Baseline(benchmark::State& state) {
  Vault& v = V();
  if (!v.error.empty()) return state.SkipWithError(v.error.c_str());
  std::string text = NoteText(1, 100 * 1024);
  for (auto _ : state) {
    text.insert(text.size() / 2, 1, 'x');
    auto pushed = v.c->live().PushEdit(v.big, v.Version(v.big), text);
    if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
  }
}
BENCHMARK(BM_AddThread_Baseline)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_SignersOf(benchmark::State& state) {
  Vault& v = V();
  if (!v.error.empty()) return state.SkipWithError(v.error.c_str());
  const tavry::vsync::NoteID note = v.NoteOf(v.many);
  const tavry::crdt::Doc doc = Inside(*v.c).docs().Load(note).value();
  const std::vector<tavry::notedoc::Thread> threads = tavry::reconcile::ReadThreads(doc);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Inside(*v.c).engine().threads().SignersOf(doc, threads, note));
  }
  state.counters["ops"] = static_cast<double>(tavry::reconcile::ThreadOps(threads).size());
}
BENCHMARK(BM_SignersOf)->Unit(benchmark::kMillisecond);

void BM_SignersOf_Baseline(benchmark::State& state) {
  Vault& v = V();
  if (!v.error.empty()) return state.SkipWithError(v.error.c_str());
  const tavry::crdt::Doc doc = Inside(*v.c).docs().Load(v.NoteOf(v.many)).value();
  for (auto _ : state) benchmark::DoNotOptimize(tavry::notedoc::Threads(doc));
}
BENCHMARK(BM_SignersOf_Baseline)->Unit(benchmark::kMillisecond);

// Each round files a suggestion of 20 hunks against the note as it reads at first; the timed
// part is taking it in: accepted, or (the baseline) the same text absorbed against the same base.
void TakeSuggestion(benchmark::State& state, bool accept) {
  Vault& v = V();
  if (!v.error.empty()) return state.SkipWithError(v.error.c_str());
  const std::string original = Paragraphs(0), proposed = Paragraphs(2);
  for (auto _ : state) {
    state.PauseTiming();
    auto reset = v.c->live().PushEdit(v.review, v.Version(v.review), original);
    const std::string base = v.Version(v.review);
    auto id = v.c->suggestions().ProposeEdit(v.review, base, proposed, "");
    state.ResumeTiming();
    if (!reset.ok() || !id.ok()) return state.SkipWithError("the suggestion could not be filed");
    if (accept) {
      auto taken = v.c->suggestions().AcceptSuggestion(v.review, *id, std::nullopt);
      if (!taken.ok()) return state.SkipWithError(taken.error().Text().c_str());
    } else {
      auto pushed = v.c->live().PushEdit(v.review, base, proposed);
      if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
    }
  }
}

void BM_AcceptSuggestion(benchmark::State& state) { TakeSuggestion(state, true); }
BENCHMARK(BM_AcceptSuggestion)->Unit(benchmark::kMicrosecond)->Iterations(100);

void BM_AcceptSuggestion_Baseline(benchmark::State& state) { TakeSuggestion(state, false); }
BENCHMARK(BM_AcceptSuggestion_Baseline)->Unit(benchmark::kMicrosecond)->Iterations(100);

void CloseVault() { tavry::bench::Shared<Vault>::Close(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseVault)
