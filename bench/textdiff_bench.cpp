// Speed of the text differencing on long notes that changed in a few places: the diff that turns
// an edited note into splices, with and without line mode and with the semantic clean-up, and a
// three-way merge through patches. bench/textdiff_baseline.py times the Python library on the
// very same texts.
#include <benchmark/benchmark.h>

#include <string>

#include "editing_trace.h"
#include "textdiff/diff.h"
#include "textdiff/patch.h"

namespace {

using namespace tavry::textdiff;

std::u32string FinalText(const std::string& trace) {
  return ToCodePoints(tavry::bench::EditingTrace(trace).end);
}

// A 100,000 code point note (a blog post followed by source code), the same note edited in four
// places, and the note as another device edited it in one other place.
struct Texts {
  std::u32string base, edited, other;
};

std::u32string Replace(std::u32string s, double where, size_t cut, std::u32string_view with) {
  const auto at = static_cast<size_t>(where * static_cast<double>(s.size()));
  return s.replace(at, cut, with);
}

const Texts& Pair() {
  static const Texts texts = [] {
    Texts t;
    t.base = (FinalText("seph-blog1") + FinalText("rustcode")).substr(0, 100000);
    t.edited = Replace(t.base, 0.85, 0, U"\nA new line 😀.\n");
    t.edited = Replace(t.edited, 0.60, 12, U"replacement");
    t.edited = Replace(t.edited, 0.35, 30, U"");
    t.edited = Replace(t.edited, 0.10, 0, U"NEW WORDS, café ");
    t.other = Replace(t.base, 0.50, 0, U"other device ");
    return t;
  }();
  return texts;
}

void BM_Diff100KB(benchmark::State& state) {
  const Texts& t = Pair();
  const bool lines = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DiffMain(t.base, t.edited, {.check_lines = lines}));
  }
}
BENCHMARK(BM_Diff100KB)->ArgName("lines")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Without a deadline the half-match shortcut is off and the bisection does all the work.
void BM_Diff100KBNoDeadline(benchmark::State& state) {
  const Texts& t = Pair();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DiffMain(t.base, t.edited, {.check_lines = false, .deadline = {}}));
  }
}
BENCHMARK(BM_Diff100KBNoDeadline)->Unit(benchmark::kMicrosecond);

// 200,000 code points of "ab" against as many of "ba" with a 1 ms deadline: the half-match seed
// occurs at every other place. Without a deadline (the baseline) the shortcut is off.
void BM_DiffPeriodic200KB(benchmark::State& state) {
  std::u32string ab, ba;
  for (int i = 0; i < 100'000; i++) {
    ab += U"ab";
    ba += U"ba";
  }
  const bool deadline = state.range(0) != 0;
  for (auto _ : state) {
    DiffOptions options{
        .check_lines = false,
        .deadline = deadline ? DeadlineAfter(std::chrono::milliseconds(1)) : Deadline()};
    benchmark::DoNotOptimize(DiffMain(ab, ba, options));
  }
}
BENCHMARK(BM_DiffPeriodic200KB)
    ->ArgName("deadline_1ms")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// 10 MB of distinct lines against the same lines changed, in line mode with a deadline of
// `range(0)` ms: the time past the deadline is what honouring it costs.
void BM_DiffDistinctLines10MB(benchmark::State& state) {
  std::u32string a, b;
  for (int i = 0; a.size() < 10'000'000; i++) {
    a += ToCodePoints("line " + std::to_string(i) + " of a long note\n");
    b += ToCodePoints("line " + std::to_string(i * 7 % 1'000'003) + " of a long note\n");
  }
  for (auto _ : state) {
    DiffOptions options{.deadline = DeadlineAfter(std::chrono::milliseconds(state.range(0)))};
    benchmark::DoNotOptimize(DiffMain(a, b, options));
  }
}
BENCHMARK(BM_DiffDistinctLines10MB)
    ->ArgName("deadline_ms")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_DiffSemantic100KB(benchmark::State& state) {
  const Texts& t = Pair();
  for (auto _ : state) {
    Diffs diffs = DiffMain(t.base, t.edited, {.check_lines = false});
    DiffCleanupSemantic(diffs);
    benchmark::DoNotOptimize(diffs);
  }
}
BENCHMARK(BM_DiffSemantic100KB)->Unit(benchmark::kMicrosecond);

void BM_PatchMerge100KB(benchmark::State& state) {
  const Texts& t = Pair();
  for (auto _ : state) {
    benchmark::DoNotOptimize(PatchApply(PatchMake(t.base, t.edited), t.other));
  }
}
BENCHMARK(BM_PatchMerge100KB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
