/*
 * Checks pixel conversions, resizing, quarter turns, strip cropping and the packing of recogniser
 * input against small results worked out by hand. Most geometry tests start from Ramp, where a
 * pixel's colour is its own position, so a pixel that lands in the wrong place shows up as a wrong
 * byte. Expected bytes are in blue, green, red order, except in the YCbCr test, whose function
 * returns red first.
 */
#include "ocr/raster.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ocr/rec_inputs.h"
#include "ocr/warp.h"

namespace tavry::ocr {
namespace {

// A raster whose pixel (x, y) is (x, y, x + y) as blue, green, red.
Raster Ramp(int w, int h) {
  // The colour identifies the pixel only while x + y fits a byte; the largest raster here, 40×40,
  // reaches 78.
  Raster r = NewRaster(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &r.pix[3 * (static_cast<size_t>(y) * w + x)];
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y),
      p[2] = static_cast<uint8_t>(x + y);
    }
  }
  return r;
}

TEST(RasterTest, QuarterTurns) {
  const Raster r = Ramp(4, 2);
  // The old top-right pixel (3, 0) becomes the new top-left. Three further turns complete the
  // circle, so every byte must return to its place.
  const Raster once = Rot90(r);
  EXPECT_EQ(once.w, 2);
  EXPECT_EQ(once.h, 4);
  EXPECT_EQ(std::vector<uint8_t>(once.At(0, 0), once.At(0, 0) + 3),
            std::vector<uint8_t>(r.At(3, 0), r.At(3, 0) + 3));
  EXPECT_EQ(Rot90(Rot90(Rot90(once))).pix, r.pix);
}

TEST(RasterTest, ResizeKeepsSizeAndRepeatsAColumn) {
  const Raster r = Ramp(7, 5);
  // At an unchanged size each new pixel centre falls on an old one, so the bytes must match
  // exactly. A one-pixel column has no horizontal neighbour to blend with, so widening must repeat
  // it.
  EXPECT_EQ(Resize(r, 7, 5).pix, r.pix);
  const Raster column = Ramp(1, 5);
  const Raster wide = Resize(column, 6, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(std::vector<uint8_t>(wide.At(x, y), wide.At(x, y) + 3),
                std::vector<uint8_t>(column.At(0, y), column.At(0, y) + 3));
    }
  }
}

TEST(RasterTest, YCbCr) {
  // Neutral chroma of 128 leaves grey. In the second case red is 100 + 1.402 × (50 − 128) = −9.4,
  // held to 0, and blue is 100 + 1.772 × (200 − 128) = 227.6, rounded to 228.
  const struct {
    uint8_t y, cb, cr;
    std::array<uint8_t, 3> rgb;
  } cases[] = {{128, 128, 128, {128, 128, 128}}, {100, 200, 50, {0, 131, 228}}};
  for (const auto& c : cases) EXPECT_EQ(YCbCrToRGB(c.y, c.cb, c.cr), c.rgb);
}

Picture PictureOf(Picture::Layout layout, int w, int h) {
  Picture p;
  p.layout = layout, p.width = w, p.height = h;
  return p;
}

TEST(RasterTest, FromImageLayouts) {
  const std::vector<uint8_t> clear = {10, 20, 30, 0}, half = {255, 128, 0, 128};
  Picture rgba = PictureOf(Picture::Layout::kRgbaPremultiplied, 1, 1);
  // Premultiplied colour is taken as it stands, even where alpha is 0; only the byte order
  // changes.
  rgba.rgba = clear;
  EXPECT_EQ(FromImage(rgba).pix, (std::vector<uint8_t>{30, 20, 10}));
  rgba.layout = Picture::Layout::kRgba;
  rgba.rgba = half;
  // 16-bit colour times 16-bit alpha, high byte taken.
  EXPECT_EQ(FromImage(rgba).pix, (std::vector<uint8_t>{0, 64, 128}));
  Picture gray = PictureOf(Picture::Layout::kGray, 2, 1);
  const std::vector<uint8_t> grey = {7, 9};
  gray.y = grey;
  EXPECT_EQ(FromImage(gray).pix, (std::vector<uint8_t>{7, 7, 7, 9, 9, 9}));
  // 3×2 pixels with one chroma sample for each 2×2: the right column has its own sample.
  Picture ycc = PictureOf(Picture::Layout::kYCbCr, 3, 2);
  // Chroma planes have the rounded-up share: 3 / 2 gives 2 samples across and 2 / 2 gives 1 down.
  // Pixel (1, 1) takes the first sample, pixel (2, 0) the second.
  const std::vector<uint8_t> y = {100, 100, 128, 100, 100, 128}, cb = {200, 128}, cr = {50, 128};
  ycc.y = y, ycc.cb = cb, ycc.cr = cr;
  ycc.sub_x = 2, ycc.sub_y = 2;
  const Raster r = FromImage(ycc);
  EXPECT_EQ(std::vector<uint8_t>(r.At(1, 1), r.At(1, 1) + 3), (std::vector<uint8_t>{228, 131, 0}));
  EXPECT_EQ(std::vector<uint8_t>(r.At(2, 0), r.At(2, 0) + 3),
            (std::vector<uint8_t>{128, 128, 128}));
}

TEST(WarpTest, CropTurnsTallRegions) {
  const Raster r = Ramp(40, 40);
  // The heights stand on both sides of the turning point: 15 / 10 = 1.5 turns the strip, 14 / 10 =
  // 1.4 leaves it upright.
  const struct {
    double w, h;
    bool turned;
  } cases[] = {{10, 15, true}, {10, 14, false}};
  for (const auto& c : cases) {
    const Strip s = Crop(r, {{{2, 3}, {2 + c.w, 3}, {2 + c.w, 3 + c.h}, {2, 3 + c.h}}});
    EXPECT_EQ(s.turned, c.turned) << c.h;
    EXPECT_EQ(s.raster.w, c.turned ? c.h : c.w);
    const Point origin = Apply(s.transform, {0, 0});
    EXPECT_NEAR(origin.x, 2, 1e-9);
    EXPECT_NEAR(origin.y, 3, 1e-9);
  }
  // Upright, the strip's pixels are the region's own.
  const Strip s = Crop(r, {{{2, 3}, {12, 3}, {12, 13}, {2, 13}}});
  // Strip pixel (4, 5) lies at the region's corner (2, 3) plus (4, 5), which is (6, 8).
  EXPECT_EQ(std::vector<uint8_t>(s.raster.At(4, 5), s.raster.At(4, 5) + 3),
            std::vector<uint8_t>(r.At(6, 8), r.At(6, 8) + 3));
}

TEST(WarpTest, DegenerateQuadAndZeroPivot) {
  const Raster r = Ramp(8, 8);
  // A quad without area still yields one pixel, which keeps Resize's precondition of at least 1×1.
  const Strip s = Crop(r, {{{3, 3}, {3, 3}, {3, 3}, {3, 3}}});
  EXPECT_EQ(s.raster.w, 1);
  EXPECT_EQ(s.raster.h, 1);
  const Quad point{{{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
  EXPECT_EQ(Perspective(point, point), kIdentity);
}

TEST(RecInputsTest, OneStripAtTheRatioFloor) {
  // A 96×48 strip already has the target height, so it keeps its 96 columns and the rest of the
  // 320 is padding. White becomes 1, while padding is 0, which is mid-grey rather than black (−1).
  Raster strip = NewRaster(96, 48);
  std::fill(strip.pix.begin(), strip.pix.end(), 255);
  const RecInput in = RecInputs({&strip}, 48);
  ASSERT_EQ(in.width, 320);
  EXPECT_EQ(in.valid_widths, std::vector<int>{96});
  ASSERT_EQ(in.values.size(), size_t{3} * 48 * 320);
  for (size_t c = 0; c < 3; ++c) {
    for (int y = 0; y < 48; ++y) {
      const float* row = &in.values[(c * 48 + static_cast<size_t>(y)) * 320];
      EXPECT_EQ(row[0], 1.0f);
      EXPECT_EQ(row[95], 1.0f);
      for (int x = 96; x < 320; ++x) ASSERT_EQ(row[x], 0.0f);
    }
  }
}

TEST(RecInputsTest, WideStripIsSqueezedToTheCap) {
  // At height 48 this strip would be 480,000 columns wide. It is squeezed to fill the whole 4,800,
  // so none of the width is padding.
  const Raster strip = NewRaster(100000, 10);
  const RecInput in = RecInputs({&strip}, 48);
  EXPECT_EQ(in.width, 4800);
  EXPECT_EQ(in.valid_widths, std::vector<int>{4800});
}

}  // namespace
}  // namespace tavry::ocr
