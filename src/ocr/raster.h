// The pixel raster the text reader works on and the conversions into it: decoded pictures in
// their layouts, bilinear resizing and quarter turns.
//
//   Raster r = FromImage(picture);
//   Raster small = Resize(r, r.w / 2, r.h / 2);
//
// Pixel values are computed in float64 and rounded by Clamp8.
#ifndef TAVRY_OCR_RASTER_H_
#define TAVRY_OCR_RASTER_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tavry::ocr {

// Three bytes a pixel in blue, green, red order, rows top to bottom.
// Invariant: pix.size() == 3 * w * h.
struct Raster {
  int w = 0, h = 0;
  std::vector<uint8_t> pix;

  const uint8_t* At(int x, int y) const { return &pix[3 * (static_cast<size_t>(y) * w + x)]; }
};

// w×h of zeros. REQUIRES: w, h ≥ 0.
Raster NewRaster(int w, int h);

// Nearest integer, halves away from zero, held to 0..255 (NaN to 0).
// Branch-free, so that pixel loops vectorise.
inline uint8_t Clamp8(double v) {
  v = std::min(std::max(0.0, v), 255.0);  // max(0, NaN) is 0
  const int i = static_cast<int>(v);
  return static_cast<uint8_t>(i + static_cast<int>(v - i >= 0.5));
}

// The detector's and recogniser's scaling of a byte to −1..1, in single precision.
inline float Normalized(uint8_t b) { return static_cast<float>(b) / 127.5f - 1.0f; }

// Full-range JPEG conversion; returns red, green, blue.
std::array<uint8_t, 3> YCbCrToRGB(uint8_t y, uint8_t cb, uint8_t cr);

// A decoded picture as its decoder lays it out, over the decoder's bytes (which must outlive it).
// Only the layout's own fields are read.
struct Picture {
  enum class Layout {
    kRgbaPremultiplied,  // rgba: r, g, b, a bytes, colour already multiplied by alpha
    kRgba,               // rgba: r, g, b, a bytes, colour not multiplied by alpha
    kGray,               // y: one byte a pixel
    kYCbCr,              // y at full size; cb and cr of one sample per sub_x × sub_y pixels
  };
  Layout layout = Layout::kRgba;
  int width = 0, height = 0;
  std::span<const uint8_t> rgba;
  std::span<const uint8_t> y, cb, cr;
  int sub_x = 1, sub_y = 1;
};

// REQUIRES: the layout's planes hold width × height pixels (chroma: the rounded-up share).
Raster FromImage(const Picture& picture);

// Bilinear, pixel centres at half-integers. REQUIRES: w, h ≥ 1 and a raster of at least 1×1.
Raster Resize(const Raster& r, int w, int h);

// A quarter turn counter-clockwise: the right edge becomes the top edge.
Raster Rot90(const Raster& r);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_RASTER_H_
