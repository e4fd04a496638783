// OpenCV as the oracle of the reader's resizing, perspective cuts and minimum-area rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "ocr/db_post.h"
#include "ocr/raster.h"
#include "ocr/warp.h"

namespace tavry::ocr {
namespace {

Raster Random(int w, int h, std::mt19937& rng) {
  Raster r = NewRaster(w, h);
  for (uint8_t& b : r.pix) b = static_cast<uint8_t>(rng());
  return r;
}

// Smooth enough that OpenCV's 1/32-pixel interpolation tables stay within a unit of exact.
Raster Smooth(int w, int h) {
  Raster r = NewRaster(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &r.pix[3 * (static_cast<size_t>(y) * w + x)];
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
      p[1] = static_cast<uint8_t>(x * 255 / w);
      p[2] = static_cast<uint8_t>(y * 255 / h);
    }
  }
  return r;
}

cv::Mat MatOf(const Raster& r) {
  return cv::Mat(r.h, r.w, CV_8UC3, const_cast<uint8_t*>(r.pix.data())).clone();
}

void ExpectWithinOne(const Raster& ours, const cv::Mat& theirs) {
  ASSERT_EQ(theirs.cols, ours.w);
  ASSERT_EQ(theirs.rows, ours.h);
  int worst = 0;
  for (size_t i = 0; i < ours.pix.size(); ++i) {
    worst = std::max(worst, std::abs(int{ours.pix[i]} - int{theirs.data[i]}));
  }
  EXPECT_LE(worst, 1);
}

TEST(OpenCVOracleTest, ResizeIsInterLinear) {
  std::mt19937 rng(7);
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {{37, 23, 61, 17}, {200, 150, 73, 41}, {1, 9, 5, 30}, {64, 64, 320, 48}};
  for (const auto& c : cases) {
    const Raster src = Random(c.sw, c.sh, rng);
    cv::Mat theirs;
    cv::resize(MatOf(src), theirs, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_LINEAR);
    ExpectWithinOne(Resize(src, c.dw, c.dh), theirs);
  }
}

Quad RandomQuad(std::mt19937& rng) {
  std::uniform_real_distribution<double> d(-20, 20);
  return {{{0 + d(rng), 0 + d(rng)},
           {300 + d(rng), d(rng)},
           {300 + d(rng), 60 + d(rng)},
           {d(rng), 60 + d(rng)}}};
}

TEST(OpenCVOracleTest, PerspectiveTransform) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> side(1, 400);
  for (int i = 0; i < 200; ++i) {
    // As the reader cuts strips: from an upright rectangle of whole pixels to a region.
    const double w = side(rng), h = side(rng) / 4 + 1;
    const Quad from{{{0, 0}, {w, 0}, {w, h}, {0, h}}}, to = RandomQuad(rng);
    std::vector<cv::Point2f> a, b;
    // OpenCV takes single-precision points: give both sides the same values.
    Quad fromf, tof;
    for (size_t k = 0; k < 4; ++k) {
      a.emplace_back(static_cast<float>(from[k].x), static_cast<float>(from[k].y));
      b.emplace_back(static_cast<float>(to[k].x), static_cast<float>(to[k].y));
      fromf[k] = {a.back().x, a.back().y};
      tof[k] = {b.back().x, b.back().y};
    }
    const cv::Mat theirs = cv::getPerspectiveTransform(a, b);
    const Transform ours = Perspective(fromf, tof);
    // OpenCV's own solution is good to about 1e-6 pixels at the corners, ours to rounding:
    // ours must hit the corners within 1e-9 and agree with OpenCV to its precision.
    Transform cv_t;
    for (size_t k = 0; k < 9; ++k) cv_t[k] = theirs.at<double>(static_cast<int>(k / 3), k % 3);
    for (size_t k = 0; k < 4; ++k) {
      const Point p = Apply(ours, fromf[k]);
      ASSERT_NEAR(p.x, tof[k].x, 1e-9) << i;
      ASSERT_NEAR(p.y, tof[k].y, 1e-9) << i;
    }
    for (size_t k = 0; k < 9; ++k) {
      ASSERT_NEAR(ours[k], cv_t[k], 1e-5 * std::max(1.0, std::abs(cv_t[k]))) << i;
    }
  }
}

TEST(OpenCVOracleTest, WarpQuadIsCubicWithReplicatedBorder) {
  std::mt19937 rng(13);
  const Raster src = Smooth(400, 120);
  for (int i = 0; i < 20; ++i) {
    const Quad q = RandomQuad(rng);  // reaches past the raster: the border counts
    const int w = 280, h = 56;
    const double dw = w, dh = h;
    const Transform t = Perspective({{{0, 0}, {dw, 0}, {dw, dh}, {0, dh}}}, q);
    cv::Mat m(3, 3, CV_64F);
    for (int k = 0; k < 9; ++k) m.at<double>(k / 3, k % 3) = t[static_cast<size_t>(k)];
    cv::Mat theirs;
    cv::warpPerspective(MatOf(src), theirs, m, cv::Size(w, h),
                        cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    ExpectWithinOne(WarpQuad(src, w, h, q), theirs);
  }
}

TEST(OpenCVOracleTest, MinAreaRectArea) {
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> coord(0, 200), count(3, 40);
  for (int i = 0; i < 1000; ++i) {
    std::vector<Point> points;
    std::vector<cv::Point2f> cvpoints;
    for (int n = count(rng); n > 0; --n) {
      const int x = coord(rng), y = coord(rng) / 4;  // long and thin, as text is
      points.push_back({static_cast<double>(x), static_cast<double>(y)});
      cvpoints.emplace_back(static_cast<float>(x), static_cast<float>(y));
    }
    const double ours = MinAreaRect(ConvexHull(points)).Area();
    const double theirs = cv::minAreaRect(cvpoints).size.area();
    // OpenCV reports the rectangle in single precision: compare relative to that.
    ASSERT_NEAR(ours, theirs, 1e-6 * std::max(1.0, theirs)) << i;
  }
}

}  // namespace
}  // namespace tavry::ocr
