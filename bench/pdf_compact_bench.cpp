// Expanding a compact page of 16 deferred pictures (1024 × 1024 fax stencils, each decoded
// and written as PNG) with 1, 2, 4 and 8 decoding workers; the single worker is the baseline
// of the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdfrender/compact/compact.h"
#include "pdfrender/compact/compact_test_util.h"
#include "pdfrender/compact/expand.h"

namespace {

namespace compact = tavry::pdfrender::compact;

// Builds one page and its picture blobs once, then times ExpandWith on them at several worker
// counts. The page and blobs are shared, read-only input for every run, so only the worker count
// differs between results. The size of the last expanded SVG is reported as a counter.
constexpr int kBlobs = 16;
constexpr int kSide = 1024;

struct Page {
  std::vector<std::string> blobs;
  std::string svg;
};

const Page& SixteenPictures() {
  static const Page page = [] {
    Page p;
    p.blobs = compact::testing::StencilBlobs(kBlobs, kSide, kSide);
    p.svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 612 792\">";
    for (int i = 0; i < kBlobs; ++i) {
      // The number in each href runs from 0 to 15, one for each entry of blobs.
      p.svg +=
          "<image width=\"1\" height=\"1\" href=\"quirnalt:image/" + std::to_string(i) + "\"/>";
    }
    p.svg += "</svg>";
    return p;
  }();
  return page;
}

// Argument: the workers.
void BM_ExpandSixteenPictures(benchmark::State& state) {
  const Page& page = SixteenPictures();
  // These views borrow the strings of the static page, which outlives the benchmark.
  const std::vector<std::string_view> blobs(page.blobs.begin(), page.blobs.end());
  for (const std::string& b : page.blobs) {
    if (b.empty()) return state.SkipWithError("a blob was not made");
  }
  size_t bytes = 0;
  for (auto _ : state) {
    auto svg = compact::ExpandWith(page.svg, blobs, 0, static_cast<size_t>(state.range(0)),
                                   compact::kMaxExpanded);
    if (!svg.ok()) return state.SkipWithError(svg.error().Text().c_str());
    bytes = svg->size();
    benchmark::DoNotOptimize(svg->data());
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
// Wall-clock time is used because processor time of the calling thread would miss work done on
// other threads.
BENCHMARK(BM_ExpandSixteenPictures)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
