// Installing a face's nine desktop icon files with the entry repointed, beside drawing the same
// nine PNGs without writing them, in the same run. No session bus is reachable, so the refresh
// sends nothing and no cache builder runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "appicon/appicon.h"
#include "bench_dir.h"
#include "tavry/config/identity.h"
#include "tavry/shell/desktop_icon.h"

namespace {

using namespace tavry;

void BM_InstallNineSizes(benchmark::State& state) {
  BenchDir dir;
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavry-bench-bus", 1);
  setenv("PATH", "/nonexistent", 1);
  (void)base::MakeDirs(dir.path() + "/applications", 0755);
  std::ofstream(dir.path() + "/applications/" + Identity().app_id + ".desktop")
      << "[Desktop Entry]\nIcon=tavry\n";
  int hue = 0;
  for (auto _ : state) {
    auto done = InstallDesktopIcon({.hue = double(hue++ % 360), .dark = true});
    if (!done.ok()) state.SkipWithError(done.error().Text().c_str());
  }
}
BENCHMARK(BM_InstallNineSizes)->Unit(benchmark::kMillisecond);

void BM_NinePngsOnly(benchmark::State& state) {
  int hue = 0;
  for (auto _ : state) {
    theme::IconPalette colours = theme::IconFor(true, false, hue++ % 360);
    for (int size : kDesktopIconSizes)
      benchmark::DoNotOptimize(appicon::PNG({.size = size, .colors = colours}));
  }
}
BENCHMARK(BM_NinePngsOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
