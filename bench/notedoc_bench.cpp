// Absorbing edited note texts into their documents.
//
// BM_AbsorbOneWord: a one-word edit into a 100 KB note, alternating between two versions so that
// every iteration absorbs a real change; counter "ops" is the ops one commit adds. Baseline in the
// same run: BM_OneWordSplicesOnly, the splices alone without the document.
//
// BM_AbsorbHistory: 1,000 revisions of a recorded editing session absorbed one after the other;
// counters give the time per revision, the saved document's size and the sum of the revisions'
// sizes. Baseline in the same run: BM_HistorySplicesOnly, the splices of the same revisions.
//
// BM_AbsorbRewrite: a generated note of 25,000, 100,000 or 1,000,000 code points reworked by half,
// absorbed into a fresh document; counter "ops" is the ops of the commit beside "changed", the code
// points of the lines the rewrite removed and added. Baseline in the same run:
// BM_RewriteCodePointDiff, the plain semantically cleaned code-point diff of the same pair with the
// standard time budget, its "ops" the code points it deletes and inserts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "editing_trace.h"
#include "note_rewrite.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "textdiff/diff.h"

namespace {

using tavry::crdt::Doc;
using namespace tavry::notedoc;

std::string HundredKB() {
  std::string body = "# Field notes\n";
  for (int i = 0; body.size() < 100 * 1024; i++) {
    body += "Paragraph " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\n";
  }
  return body;
}

std::pair<std::string, std::string> OneWordPair() {
  std::string a = HundredKB();
  std::string b = a;
  size_t at = b.find("brown", b.size() / 2);
  b.replace(at, 5, "green");
  return {a, b};
}

uint64_t OpCount(const Doc& doc) {
  uint64_t n = 0;
  for (const auto& [actor, counter] : doc.OpClock()) n += counter;
  return n;
}

void BM_AbsorbOneWord(benchmark::State& state) {
  auto [a, b] = OneWordPair();
  Doc doc = New(RandomActor(), a, "n.md", "").value();
  // The ops of one commit, counted once outside the timed loop (counting walks every op).
  uint64_t before = OpCount(doc);
  if (!Absorb(doc, b).value()) state.SkipWithError("nothing absorbed");
  state.counters["ops"] = static_cast<double>(OpCount(doc) - before);
  bool to_b = false;
  for (auto _ : state) {
    if (!Absorb(doc, to_b ? b : a).value()) state.SkipWithError("nothing absorbed");
    to_b = !to_b;
  }
}
BENCHMARK(BM_AbsorbOneWord)->Unit(benchmark::kMicrosecond);

void BM_OneWordSplicesOnly(benchmark::State& state) {
  auto [a, b] = OneWordPair();
  bool to_b = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ComputeSplices(to_b ? a : b, to_b ? b : a));
    to_b = !to_b;
  }
}
BENCHMARK(BM_OneWordSplicesOnly)->Unit(benchmark::kMicrosecond);

// The body's text read back, which absorbing needs first.
void BM_ReadBody100KB(benchmark::State& state) {
  Doc doc = New(RandomActor(), OneWordPair().first, "n.md", "").value();
  for (auto _ : state) benchmark::DoNotOptimize(Body(doc).value());
}
BENCHMARK(BM_ReadBody100KB)->Unit(benchmark::kMicrosecond);

// 1,001 snapshots of a recorded session, evenly spaced over its transactions.
const std::vector<std::string>& Revisions() {
  static const std::vector<std::string> revisions = [] {
    const tavry::bench::Trace& trace = tavry::bench::EditingTrace("seph-blog1");
    std::vector<std::string> out{trace.start};
    std::string text = trace.start;
    size_t n = trace.txns.size();
    size_t next = 1;
    for (size_t i = 0; i < n; i++) {
      for (const auto& p : trace.txns[i]) text.replace(p.pos, p.del, p.ins);
      if ((i + 1) * 1000 >= next * n) {
        out.push_back(text);
        next++;
      }
    }
    return out;
  }();
  return revisions;
}

void BM_AbsorbHistory(benchmark::State& state) {
  const std::vector<std::string>& revisions = Revisions();
  size_t saved = 0;
  for (auto _ : state) {
    Doc doc = New(RandomActor(), revisions[0], "n.md", "").value();
    for (size_t i = 1; i < revisions.size(); i++) {
      if (!Absorb(doc, revisions[i]).ok()) state.SkipWithError("absorb failed");
    }
    state.PauseTiming();
    saved = doc.Save().value().size();
    state.ResumeTiming();
  }
  size_t sum = 0;
  for (const std::string& r : revisions) sum += r.size();
  state.counters["revisions"] = static_cast<double>(revisions.size() - 1);
  state.counters["per_revision"] = benchmark::Counter(
      static_cast<double>(revisions.size() - 1),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["saved_bytes"] = static_cast<double>(saved);
  state.counters["revision_bytes"] = static_cast<double>(sum);
}
BENCHMARK(BM_AbsorbHistory)->Unit(benchmark::kMillisecond);

void BM_HistorySplicesOnly(benchmark::State& state) {
  const std::vector<std::string>& revisions = Revisions();
  for (auto _ : state) {
    for (size_t i = 1; i < revisions.size(); i++) {
      benchmark::DoNotOptimize(ComputeSplices(revisions[i - 1], revisions[i]));
    }
  }
  state.counters["per_revision"] = benchmark::Counter(
      static_cast<double>(revisions.size() - 1),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HistorySplicesOnly)->Unit(benchmark::kMillisecond);

const tavry::bench::NoteRewrite& Rewrite(int64_t code_points) {
  static const tavry::bench::NoteRewrite rewrites[] = {tavry::bench::MakeNoteRewrite(25000),
                                                       tavry::bench::MakeNoteRewrite(100000),
                                                       tavry::bench::MakeNoteRewrite(1000000)};
  return rewrites[code_points > 100000 ? 2 : code_points > 25000 ? 1 : 0];
}

void BM_AbsorbRewrite(benchmark::State& state) {
  const tavry::bench::NoteRewrite& r = Rewrite(state.range(0));
  uint64_t ops = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Doc doc = New(RandomActor(), r.before, "n.md", "").value();
    uint64_t before = OpCount(doc);
    state.ResumeTiming();
    if (!Absorb(doc, r.after).value()) state.SkipWithError("nothing absorbed");
    state.PauseTiming();
    ops = OpCount(doc) - before;
    state.ResumeTiming();
  }
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["changed"] = static_cast<double>(r.changed);
}
BENCHMARK(BM_AbsorbRewrite)
    ->ArgName("cp")
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_RewriteCodePointDiff(benchmark::State& state) {
  const tavry::bench::NoteRewrite& r = Rewrite(state.range(0));
  size_t ops = 0;
  for (auto _ : state) {
    tavry::textdiff::Diffs diffs =
        tavry::textdiff::DiffMain(tavry::textdiff::ToCodePoints(r.before),
                                  tavry::textdiff::ToCodePoints(r.after), {.check_lines = false});
    tavry::textdiff::DiffCleanupSemantic(diffs);
    ops = 0;
    for (const auto& d : diffs) ops += d.op == tavry::textdiff::Op::kEqual ? 0 : d.text.size();
  }
  state.counters["ops"] = static_cast<double>(ops);
  state.counters["changed"] = static_cast<double>(r.changed);
}
BENCHMARK(BM_RewriteCodePointDiff)
    ->ArgName("cp")
    ->Arg(25000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
