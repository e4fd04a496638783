// mutool drawing a one-page PDF at 144 dpi to PNG, timed by its processor time, as the peer of
// the benchmarks that convert the same page.
#ifndef TAVRY_BENCH_MUTOOL_DRAW_H_
#define TAVRY_BENCH_MUTOOL_DRAW_H_

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_dir.h"
#include "peer_timing.h"

namespace tavry::bench {

// Each iteration's time is mutool's; run with UseManualTime.
inline void TimeMutoolDraw(benchmark::State& state, const std::string& pdf) {
  if (std::system("command -v mutool >/dev/null 2>&1") != 0) {
    return state.SkipWithError("mutool is not installed");
  }
  const BenchDir scratch;
  const std::filesystem::path dir = scratch.path();
  std::ofstream(dir / "page.pdf", std::ios::binary) << pdf;
  const std::string cmd = fmt::format("mutool draw -q -r 144 -o '{}' '{}' 2>/dev/null",
                                      (dir / "out.png").string(), (dir / "page.pdf").string());
  for (auto _ : state) {
    const double before = ChildSeconds();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("mutool failed");
    state.SetIterationTime(ChildSeconds() - before);
  }
}

}  // namespace tavry::bench

#endif  // TAVRY_BENCH_MUTOOL_DRAW_H_
