// The text reader's pixel work against OpenCV on the same input, both on one thread: resizing a
// 2000×1500 picture (bilinear), box finding in a 960×736 probability map (against contours plus
// minimum-area rectangles of the same mask), and cutting 100 strips (bicubic perspective).
#include <benchmark/benchmark.h>

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ocr/db_post.h"
#include "ocr/raster.h"
#include "ocr/warp.h"

namespace {

using tavry::ocr::Quad;
using tavry::ocr::Raster;

// Times resizing, box finding and strip cutting, each in a pair of benchmarks that get equal
// input. Picture, TextMap and Strips make that input before the timed loops, with fixed seeds, so
// both sides of a pair and repeated runs see the same pixels and corners. The picture is a byte
// ramp with noise in its low four bits, so neighbouring pixels differ. MatOf lends the same pixels
// to OpenCV.
Raster Picture(int w, int h) {
  Raster r = tavry::ocr::NewRaster(w, h);
  std::mt19937 rng(5);
  for (size_t i = 0; i < r.pix.size(); ++i) {
    r.pix[i] = static_cast<uint8_t>((i * 7 / 3) ^ (rng() & 15));
  }
  return r;
}

// Wraps the pixels without copying them: the Mat doesn't own them, so r must outlive it. The
// const_cast is there because the constructor takes a mutable pointer; callers here use the Mat
// only as a source. Rows must be packed, three bytes to a pixel.
cv::Mat MatOf(const Raster& r) {
  return cv::Mat(r.h, r.w, CV_8UC3, const_cast<uint8_t*>(r.pix.data()));
}

void BM_Resize(benchmark::State& state) {
  const Raster r = Picture(2000, 1500);
  for (auto _ : state) benchmark::DoNotOptimize(tavry::ocr::Resize(r, 1280, 960));
}

void BM_ResizeOpenCV(benchmark::State& state) {
  // The setting holds for the whole process, so each OpenCV benchmark makes it itself and also
  // gets it when run alone through a filter.
  cv::setNumThreads(1);
  const Raster r = Picture(2000, 1500);
  const cv::Mat m = MatOf(r);
  for (auto _ : state) {
    // Declared inside the loop, so every iteration allocates its result anew.
    cv::Mat out;
    cv::resize(m, out, cv::Size(1280, 960), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(out.data);
  }
}

// Lines of words: 30 lines of 12 blocks 50×16 with a soft edge.
std::vector<float> TextMap(int w, int h) {
  std::vector<float> map(static_cast<size_t>(w) * h);
  for (int line = 0; line < 30; ++line) {
    for (int word = 0; word < 12; ++word) {
      const int x0 = 20 + word * 76, y0 = 10 + line * 24;
      for (int y = y0; y < y0 + 16 && y < h; ++y) {
        for (int x = x0; x < x0 + 50 && x < w; ++x) {
          // The top row and left column get 0.4, still above the cut of 0.3, so the mask keeps the
          // full 50×16 block. Blocks lie 26 pixels apart across and 8 down, so they don't merge.
          map[static_cast<size_t>(y) * w + x] = (x == x0 || y == y0) ? 0.4f : 0.95f;
        }
      }
    }
  }
  return map;
}

void BM_DbPost(benchmark::State& state) {
  const std::vector<float> map = TextMap(960, 736);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavry::ocr::DbPost(map, 960, 736, 0.3, 0.6, 1.5));
  }
}

void BM_DbPostOpenCVContours(benchmark::State& state) {
  cv::setNumThreads(1);
  const std::vector<float> map = TextMap(960, 736);
  cv::Mat mask(736, 960, CV_8U);
  // One running index is enough because a newly allocated Mat has no gaps between rows. The mask
  // is made before the loop, so the cut itself is not in this figure.
  for (size_t i = 0; i < map.size(); ++i) mask.data[i] = map[i] > 0.3f ? 255 : 0;
  for (auto _ : state) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    float area = 0;
    for (const auto& c : contours) area += cv::minAreaRect(c).size.area();
    benchmark::DoNotOptimize(area);
  }
}

std::vector<Quad> Strips() {
  std::vector<Quad> quads;
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> tilt(-3, 3);
  for (int i = 0; i < 100; ++i) {
    // Five columns by twenty rows, all inside the 2000×1500 picture: the last strip starts at x
    // 1540, y 1350 and ends at 1840, about 1390. Each corner has its own tilt of up to 3 pixels,
    // so the quads are not plain rectangles.
    const double x = 20 + (i % 5) * 380, y = 20 + (i / 5) * 70;
    quads.push_back({{{x, y + tilt(rng)},
                      {x + 300, y + tilt(rng)},
                      {x + 300, y + 40 + tilt(rng)},
                      {x, y + 40 + tilt(rng)}}});
  }
  return quads;
}

void BM_WarpQuad(benchmark::State& state) {
  const Raster r = Picture(2000, 1500);
  const std::vector<Quad> quads = Strips();
  for (auto _ : state) {
    for (const Quad& q : quads) benchmark::DoNotOptimize(tavry::ocr::WarpQuad(r, 300, 40, q));
  }
}

void BM_WarpQuadOpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const Raster r = Picture(2000, 1500);
  const cv::Mat m = MatOf(r);
  const std::vector<Quad> quads = Strips();
  std::vector<cv::Mat> transforms;
  for (const Quad& q : quads) {
    // Maps from the upright strip to the quad in the picture, the direction in which output pixels
    // look up their source. WARP_INVERSE_MAP below makes OpenCV use the matrix as it is; without
    // the flag it would invert it first.
    const tavry::ocr::Transform t =
        tavry::ocr::Perspective({{{0, 0}, {300, 0}, {300, 40}, {0, 40}}}, q);
    // A new Mat for each quad: copying a Mat shares its data, so one reused matrix would leave all
    // 100 entries equal to the last. Element k goes in row by row, so t[5] lands in row 1, column
    // 2.
    cv::Mat mt(3, 3, CV_64F);
    for (int k = 0; k < 9; ++k) mt.at<double>(k / 3, k % 3) = t[static_cast<size_t>(k)];
    transforms.push_back(mt);
  }
  for (auto _ : state) {
    for (const cv::Mat& t : transforms) {
      cv::Mat out;
      cv::warpPerspective(m, out, t, cv::Size(300, 40), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                          cv::BORDER_REPLICATE);
      benchmark::DoNotOptimize(out.data);
    }
  }
}

BENCHMARK(BM_Resize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeOpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbPost)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbPostOpenCVContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarpQuadOpenCV)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
