// Perspective cuts: the 3×3 transform between two quadrilaterals, bicubic sampling, and the cut
// of one text region into an upright strip.
//
//   Strip s = Crop(picture, box);   // s.transform maps strip pixels to the picture
//   Point p = Apply(s.transform, {0, 0});
#ifndef TAVRY_OCR_WARP_H_
#define TAVRY_OCR_WARP_H_

#include <array>

#include "ocr/raster.h"
#include "ocr/types.h"

namespace tavry::ocr {

// Row order m0..m8: (x, y) goes to ((m0 x + m1 y + m2) / d, (m3 x + m4 y + m5) / d) with
// d = m6 x + m7 y + m8.
using Transform = std::array<double, 9>;

inline constexpr Transform kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

Point Apply(const Transform& t, Point p);

// The 3×3 matrix product a × b.
Transform Mul3(const Transform& a, const Transform& b);

// The transform taking `from` to `to`; the identity when the system meets a zero pivot.
Transform Perspective(const Quad& from, const Quad& to);

// Bicubic convolution (a = −0.75) at a real position; edge pixels repeat outward.
// REQUIRES: a raster of at least 1×1.
std::array<uint8_t, 3> CubicAt(const Raster& r, double x, double y);

// The w×h raster whose pixel (x, y) samples `r` where the rectangle (0, 0)..(w, h) maps onto
// `quad`.
Raster WarpQuad(const Raster& r, int w, int h, const Quad& quad);

// Regions at least this many times as tall as wide are read turned.
inline constexpr double kTurnedRatio = 1.5;

struct Strip {
  Raster raster;
  bool turned = false;  // turned a quarter counter-clockwise after the cut
  Transform transform;  // strip pixels (before any turn) to the coordinates of the cut raster
};

// The region inside `quad` (top-left, top-right, bottom-right, bottom-left) cut upright, at least
// 1×1.
Strip Crop(const Raster& r, const Quad& quad);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_WARP_H_
