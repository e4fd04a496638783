// A letter page of radial shadings in DeviceRGB, converted at the default 144 dpi, beside mutool
// drawing the same page at 144 dpi to PNG; both by processor time. One shading whose circles
// nest (argument 0: an SVG gradient) or stand apart, so that the shading is a cone the SVG
// cannot state (argument 1: a picture), or many small ones apart (argument 2).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "mutool_draw.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/renderer.h"

namespace {

using tavry::pdfrender::xref::testing::PdfBuilder;
using tavry::pdfrender::xref::testing::StreamBody;

// Argument 0 or 1: one shading over the page. Argument 2: 48 shadings of circles apart, each
// shown through a small clip as drawing programs write gradient-filled shapes.
std::string RadialPage(int kind) {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Three colours joined by a stitching function, as drawing programs write them.
  b.Obj(4,
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 0 1] /Functions [<< "
        "/FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.2] /C1 [0.9 0.2 0.3] /N 1 >> << "
        "/FunctionType 2 /Domain [0 1] /C0 [0.9 0.2 0.3] /C1 [0.1 0.2 0.7] /N 1 >>] >>");
  std::string shadings, content;
  const int count = kind == 2 ? 48 : 1;
  for (int i = 0; i < count; ++i) {
    const int x = 40 + 90 * (i % 6), y = 40 + 90 * (i / 6);
    const std::string coords =
        kind == 0   ? "[280 420 20 306 396 380]"
        : kind == 1 ? "[150 200 40 460 600 120]"
                    : fmt::format("[{} {} 4 {} {} 30]", x + 20, y + 20, x + 40, y + 45);
    b.Obj(static_cast<uint32_t>(10 + i), "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords " +
                                             coords + " /Extend [true true] /Function 4 0 R >>");
    shadings += fmt::format("/S{} {} 0 R ", i, 10 + i);
    content += kind == 2 ? fmt::format("q {} {} 80 80 re W n /S{} sh Q ", x, y, i)
                         : fmt::format("/S{} sh", i);
  }
  b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Shading << " +
               shadings + ">> >> /Contents 5 0 R >>");
  b.Obj(5, StreamBody("", content));
  return b.WithTable("/Root 1 0 R");
}

void BM_RadialConvert(benchmark::State& state) {
  const std::string pdf = RadialPage(static_cast<int>(state.range(0)));
  auto doc = tavry::pdfrender::OpenBytes(pdf);
  if (!doc.ok()) return state.SkipWithError("the page does not open");
  for (auto _ : state) {
    auto page = (*doc)->Convert({}, 0);
    if (!page.ok() || !page->complete) return state.SkipWithError("the shading was not drawn");
    benchmark::DoNotOptimize(page->svg.data());
  }
}
BENCHMARK(BM_RadialConvert)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_RadialMutool(benchmark::State& state) {
  tavry::bench::TimeMutoolDraw(state, RadialPage(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RadialMutool)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
