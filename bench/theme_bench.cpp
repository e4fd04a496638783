// The title-bar colours of a hue, beside the baseline of solving one colour at that hue (one
// gamut bisection). TitlebarFor keeps its last answers, so it is measured twice: over the few
// hues a sheet uses, and over a new hue at every call (six bisections and six solves).
#include <benchmark/benchmark.h>

#include "theme/colour.h"
#include "theme/palette.h"

namespace {

using namespace tavry::theme;

void BM_TitlebarFor(benchmark::State& state) {
  const double hues[] = {260, 30, 145};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TitlebarFor(true, hues[i]));
    i = (i + 1) % 3;
  }
}
BENCHMARK(BM_TitlebarFor);

void BM_TitlebarForNewHue(benchmark::State& state) {
  double hue = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TitlebarFor(true, hue));
    hue = hue >= 359 ? 0 : hue + 1;
  }
}
BENCHMARK(BM_TitlebarForNewHue);

void BM_SolveOneColourBaseline(benchmark::State& state) {
  double hue = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Solve(0.46, 0.132, hue));
    hue = hue >= 359 ? 0 : hue + 1;
  }
}
BENCHMARK(BM_SolveOneColourBaseline);

}  // namespace

BENCHMARK_MAIN();
