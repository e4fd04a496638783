// A letter page filled by one function-based shading in DeviceCMYK, converted at the default
// 144 dpi (its picture fallback, the PNG writer and the SVG included), beside mutool drawing the
// same page at 144 dpi to PNG; both by processor time. The function is a PostScript calculator
// (argument 4) or a sampled table (argument 0), the two kinds such shadings come with.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "mutool_draw.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/renderer.h"

namespace {

using tavry::pdfrender::xref::testing::PdfBuilder;
using tavry::pdfrender::xref::testing::StreamBody;

// Inks from the two arguments: cyan across, magenta up, yellow and black in ripples.
std::string Function(int type) {
  if (type == 4) {
    return StreamBody("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                      "{ 2 copy mul 3 1 roll exch dup 3 1 roll 2 index 360 mul sin 0.5 mul 0.5 "
                      "add 3 -1 roll 4 1 roll 0.3 mul }");
  }
  // 32 × 32 samples of 4 bytes.
  std::string samples;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      samples += static_cast<char>(x * 8);
      samples += static_cast<char>(y * 8);
      samples += static_cast<char>((x * y) % 256);
      samples += static_cast<char>((x + y) * 2);
    }
  }
  return StreamBody(
      "/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [32 32] "
      "/BitsPerSample 8",
      samples);
}

std::string ShadingPage(int type) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Shading << /S 4 0 "
        "R >> >> /Contents 5 0 R >>");
  b.Obj(4,
        "<< /ShadingType 1 /ColorSpace /DeviceCMYK /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0] "
        "/Function 6 0 R >>");
  b.Obj(5, StreamBody("", "/S sh"));
  b.Obj(6, Function(type));
  return b.WithTable("/Root 1 0 R");
}

void BM_FunctionShadingCMYKConvert(benchmark::State& state) {
  const std::string pdf = ShadingPage(static_cast<int>(state.range(0)));
  auto doc = tavry::pdfrender::OpenBytes(pdf);
  if (!doc.ok()) return state.SkipWithError("the page does not open");
  for (auto _ : state) {
    auto page = (*doc)->Convert({}, 0);
    if (!page.ok() || page->fallbacks.size() != 1 || !page->complete) {
      return state.SkipWithError("the shading was not drawn as a picture");
    }
    benchmark::DoNotOptimize(page->svg.data());
  }
}
BENCHMARK(BM_FunctionShadingCMYKConvert)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_FunctionShadingCMYKMutool(benchmark::State& state) {
  tavry::bench::TimeMutoolDraw(state, ShadingPage(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FunctionShadingCMYKMutool)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
