// The PNG writer beside libpng (level 4, its own filter choice, one thread) on a 4,000 × 3,000
// RGBA picture; Gouraud filling in pixels a second; a 10,000-patch mesh at 1,024 × 1,024 beside
// pdftoppm drawing the same page (its processor time, PDF parsing and PNG writing included), and
// that page converted whole beside pdftoppm -r 144.
//
// The writer uses one worker a processor this process may run on: run the benchmark under
// `taskset -c 0` for one thread and `taskset -c 0-7` for eight.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "bench_dir.h"
#include "pdfrender/image/png.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/raster/raster.h"
#include "pdfrender/renderer.h"
#include "pdfrender/shading/shading_test_util.h"
#include "peer_timing.h"

namespace {

using namespace tavry::pdfrender;
using shading::testing::MeshBits;

// Smooth colour with sensor-like noise and a soft alpha edge, so that every filter has work.
const image::Pixels& Photo() {
  static const image::Pixels pic = [] {
    image::Pixels p(4000, 3000);
    std::mt19937 rng(1);
    for (int y = 0; y < p.height; ++y) {
      uint8_t* row = p.Row(y);
      for (int x = 0; x < p.width; ++x) {
        const int n = int(rng() % 7) - 3;
        row[4 * x] = uint8_t(std::clamp(x / 16 + n, 0, 255));
        row[4 * x + 1] = uint8_t(std::clamp(y / 12 + n, 0, 255));
        row[4 * x + 2] = uint8_t(std::clamp((x + y) / 28 + n, 0, 255));
        row[4 * x + 3] = uint8_t(std::clamp(x / 4, 0, 255));
      }
    }
    return p;
  }();
  return pic;
}

void BM_PngOurs(benchmark::State& state) {
  const image::Pixels& p = Photo();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> png = image::EncodePNG(p, true);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = double(bytes);
  state.counters["workers"] = double(tavry::base::Processors());
  state.SetItemsProcessed(int64_t(state.iterations()) * p.width * p.height);
}
BENCHMARK(BM_PngOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void Append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void BM_PngLibpng(benchmark::State& state) {
  const image::Pixels& p = Photo();
  size_t bytes = 0;
  for (auto _ : state) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Append, nullptr);
    png_set_compression_level(png, 4);
    png_set_IHDR(png, info, uint32_t(p.width), uint32_t(p.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < p.height; ++y) png_write_row(png, p.Row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * p.width * p.height);
}
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRaster = 1024;

// A mesh shading object over a kRaster-point square page, 16-bit coordinates and 8-bit RGB.
std::string MeshObject(int type, const std::string& data) {
  return tavry::pdfrender::xref::testing::StreamBody(
      fmt::format("/ShadingType {} /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                  "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 {} 0 {} 0 1 0 1 0 1]",
                  type, kRaster, kRaster),
      data);
}

uint32_t Coord(double v) { return uint32_t(std::clamp(v / kRaster, 0.0, 1.0) * 65535); }

// 2 × n × n triangles tiling the raster, colours across it.
std::string TriangleGrid(int n) {
  MeshBits b;
  const double step = double(kRaster) / n;
  auto vertex = [&](int i, int j) {
    b.Put(0, 8).Put(Coord(i * step), 16).Put(Coord(j * step), 16);
    b.Put(uint32_t(i * 255 / n), 8).Put(uint32_t(j * 255 / n), 8).Put(128, 8);
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      vertex(i, j), vertex(i + 1, j), vertex(i, j + 1);
      vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1);
    }
  }
  return b.Bytes();
}

// 100 × 100 Coons patches tiling the raster, their inner edges bowed, corner colours varied.
std::string PatchGrid() {
  MeshBits b;
  const int n = 100;
  const double step = double(kRaster) / n;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double x = i * step, y = j * step;
      const double pts[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                 {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
      b.Put(0, 8);
      for (const auto& q : pts) {
        const double bow = (q[0] == 1 || q[0] == 2) ? 1.5 : 0;
        b.Put(Coord(x + q[0] * step / 3 + bow), 16).Put(Coord(y + q[1] * step / 3), 16);
      }
      for (int c = 0; c < 4; ++c) {
        b.Put(uint32_t((i * 37 + c * 60) % 256), 8).Put(uint32_t((j * 53 + c * 90) % 256), 8);
        b.Put(uint32_t((i + j + c * 64) % 256), 8);
      }
    }
  }
  return b.Bytes();
}

void PaintMesh(benchmark::State& state, int type, const std::string& data) {
  shading::testing::ShadingFile f({{20, MeshObject(type, data)}});
  auto s = f.Load(20);
  if (!s.ok()) {
    state.SkipWithError("the mesh did not load");
    return;
  }
  std::vector<uint8_t> px(size_t{4} * kRaster * kRaster);
  raster::Image img{px.data(), kRaster, kRaster, 4 * size_t(kRaster)};
  for (auto _ : state) {
    shading::MeshReader r = (*s)->Reader({1, 0, 0, -1, 0, kRaster});
    raster::Mesh({}, img, **s, r, type);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRaster * kRaster);
}

// The argument is the grid: 2 × 8 × 8 triangles of 8,192 pixels, or 2 × 64 × 64 of 128.
void BM_Gouraud(benchmark::State& state) { PaintMesh(state, 4, TriangleGrid(int(state.range(0)))); }
BENCHMARK(BM_Gouraud)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

// The floor under any filler: the same pixels written with one colour.
void BM_PlainFill(benchmark::State& state) {
  std::vector<uint32_t> px(size_t{kRaster} * kRaster);
  for (auto _ : state) {
    std::fill(px.begin(), px.end(), 0xff336699u);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRaster * kRaster);
}
BENCHMARK(BM_PlainFill)->Unit(benchmark::kMillisecond);

void BM_PatchMesh(benchmark::State& state) { PaintMesh(state, 6, PatchGrid()); }
BENCHMARK(BM_PatchMesh)->Unit(benchmark::kMillisecond);

// The patch mesh as a page of its own, kRaster points square.
std::string MeshPage() {
  tavry::pdfrender::xref::testing::PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {0} {0}] "
                       "/Resources << /Shading << /Sh0 4 0 R >> >> /Contents 5 0 R >>",
                       kRaster));
  b.Obj(4, MeshObject(6, PatchGrid()));
  b.Obj(5, tavry::pdfrender::xref::testing::StreamBody("", "/Sh0 sh"));
  return b.WithTable("/Root 1 0 R");
}

// pdftoppm drawing the mesh page at the argument's resolution (72: 1,024 pixels a side; 144:
// 2,048), by its processor time.
void BM_PatchMeshPdftoppm(benchmark::State& state) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdftoppm is not installed");
    return;
  }
  const BenchDir scratch;
  const std::filesystem::path dir = scratch.path();
  std::ofstream(dir / "mesh.pdf", std::ios::binary) << MeshPage();
  const std::string cmd = fmt::format("pdftoppm -r {} -png -singlefile '{}' '{}'", state.range(0),
                                      (dir / "mesh.pdf").string(), (dir / "out").string());
  for (auto _ : state) {
    const double before = tavry::bench::ChildSeconds();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("pdftoppm failed");
    state.SetIterationTime(tavry::bench::ChildSeconds() - before);
  }
}
BENCHMARK(BM_PatchMeshPdftoppm)
    ->Arg(72)
    ->Arg(144)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The same page converted at the default 144 dpi, whose mesh fallback is a 2,048-pixel square
// PNG: the whole conversion (interpretation, painting, PNG writing, SVG) by its processor time,
// the PNG writer's workers included, beside pdftoppm -r 144 above.
void BM_PatchMeshPageConvert(benchmark::State& state) {
  const std::string pdf = MeshPage();
  auto doc = tavry::pdfrender::OpenBytes(pdf);
  if (!doc.ok()) return state.SkipWithError("the page does not open");
  for (auto _ : state) {
    auto page = (*doc)->Convert({}, 0);
    if (!page.ok() || page->fallbacks.size() != 1) {
      return state.SkipWithError("the mesh was not drawn as a picture");
    }
    benchmark::DoNotOptimize(page->svg.data());
  }
}
BENCHMARK(BM_PatchMeshPageConvert)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
