// The application icon: one 512-pixel picture and its PNG, and the 64-pixel tray face, each beside
// cairo drawing the same tile, gradient and quill outline into a surface of the same size and
// writing its PNG, in the same run.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <numbers>
#include <vector>

#include "appicon/appicon.h"
#include "appicon/mark.h"

namespace {

using namespace tavry;

constexpr double kPi = std::numbers::pi;

// Both library benchmarks take their options from here, so they draw with the same colors and
// differ only in size and output.
appicon::Options Face(int64_t size) {
  return {.size = size, .colors = theme::IconFor(true, false, 260)};
}

void BM_Render(benchmark::State& state) {
  appicon::Options o = Face(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(appicon::Render(o));
}
BENCHMARK(BM_Render)->Arg(64)->Arg(128)->Arg(512)->Unit(benchmark::kMillisecond);

// PNG is given the options and not a finished picture, so this stands against the whole of the
// cairo loop, drawing and encoding together.
void BM_PNG(benchmark::State& state) {
  appicon::Options o = Face(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(appicon::PNG(o));
}
BENCHMARK(BM_PNG)->Arg(512)->Unit(benchmark::kMillisecond);

// Cairo hands over the PNG in pieces, so each is appended to the vector passed as closure. Any
// other status would stop the writing.
cairo_status_t Collect(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The peer: a rounded tile with a diagonal gradient and the mark filled with a vertical one.
void BM_CairoPeer(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const appicon::MarkDoc& mark = appicon::Mark();
  // One scale k serves both axes and keeps the mark's proportions. At size 512 the mark is 358.4
  // wide, starts 76.8 from the left, and sits 5.12 below the middle; the corner radius is 115.2.
  const double s = size, w = 0.7 * s, k = w / mark.width, h = mark.height * k;
  const double left = (s - w) / 2, top = (s - h) / 2 + 0.01 * s, r = 0.225 * s;
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_new_sub_path(cr);
    // Each arc is joined to the one before by a straight line, which gives the tile's sides.
    // Closing the path adds the top edge.
    cairo_arc(cr, s - r, r, r, -kPi / 2, 0);
    cairo_arc(cr, s - r, s - r, r, 0, kPi / 2);
    cairo_arc(cr, r, s - r, r, kPi / 2, kPi);
    cairo_arc(cr, r, r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, 0, s, s);
    cairo_pattern_add_color_stop_rgb(tile, 0, 0.2, 0.25, 0.4);
    cairo_pattern_add_color_stop_rgb(tile, 1, 0.1, 0.12, 0.2);
    cairo_set_source(cr, tile);
    cairo_fill(cr);
    // Coordinates alternate, x at even and y at odd places. The segments build one path filled at
    // once, after the tile's fill has cleared its own.
    for (const appicon::PathSeg& seg : mark.segs) {
      auto x = [&](int i) { return left + k * seg.p[i]; };
      auto y = [&](int i) { return top + k * seg.p[i]; };
      if (seg.op == 'M') cairo_move_to(cr, x(0), y(1));
      if (seg.op == 'L') cairo_line_to(cr, x(0), y(1));
      if (seg.op == 'C') cairo_curve_to(cr, x(0), y(1), x(2), y(3), x(4), y(5));
      if (seg.op == 'Z') cairo_close_path(cr);
    }
    // Runs over the mark's height, not the tile's.
    cairo_pattern_t* ink = cairo_pattern_create_linear(0, top, 0, top + h);
    cairo_pattern_add_color_stop_rgb(ink, 0, 0.8, 0.85, 1);
    cairo_pattern_add_color_stop_rgb(ink, 0.55, 0.6, 0.7, 0.9);
    cairo_pattern_add_color_stop_rgb(ink, 1, 0.4, 0.5, 0.8);
    cairo_set_source(cr, ink);
    cairo_fill(cr);
    std::vector<uint8_t> png;
    cairo_surface_write_to_png_stream(surface, Collect, &png);
    benchmark::DoNotOptimize(png);
    // Created anew in each iteration, so all four must be released here; a 512-pixel surface alone
    // holds 1 MB.
    cairo_pattern_destroy(ink);
    cairo_pattern_destroy(tile);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}
BENCHMARK(BM_CairoPeer)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
