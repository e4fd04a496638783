// The renderer's steps over an n by n working picture: coverage masks, blur, painting and the
// reduction to 8-bit pixels. Lengths are in working pixels; a pixel (c, j) has its centre at
// (c + 0.5, j + 0.5).
#ifndef TAVRY_APPICON_RASTER_H_
#define TAVRY_APPICON_RASTER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "appicon/path.h"
#include "theme/colour.h"

namespace tavry::appicon {

// Covered fractions 0..1, row by row.
using Mask = std::vector<float>;

// Premultiplied red, green, blue, alpha per pixel, row by row; transparent at the start.
struct Canvas {
  explicit Canvas(int side) : n(side), px(size_t(side) * side * 4, 0.0f) {}
  int n;
  std::vector<float> px;
};

// A square at (x, y) of side s with corner radius r, by its signed distance.
Mask RoundedRectMask(int n, double x, double y, double s, double r);
Mask CircleMask(int n, double cx, double cy, double r);

// The segments with each point (x, y) drawn at (left + k·x, top + k·y), exact-area coverage
// under the nonzero rule. REQUIRES: fewer than 10,000 segments.
Mask MarkMask(int n, std::span<const PathSeg> segs, double left, double top, double k);

// Three horizontal and vertical box passes of radius round(1.5 × amount); a radius below 1
// gives the mask unchanged. Never changes `mask`.
Mask Blur(const Mask& mask, int n, double amount);

// One colour at opacity `o`, the mask moved by (dx, dy) rounded to whole pixels.
void FillMask(Canvas& canvas, const Mask& mask, theme::Rgb colour, float o, double dx, double dy);
// The tile gradient from `from` at the top-left to `to` at the bottom-right of the square at
// (x, y) of side s, with a faint sheen.
void FillTile(Canvas& canvas, const Mask& mask, double x, double y, double s, theme::Rgb from,
              theme::Rgb to);
// The mark's gradient over rows top..top + h: `a` to `b` at 55 % of the height, then to `c`.
void FillGradient(Canvas& canvas, const Mask& mask, double top, double h, theme::Rgb a,
                  theme::Rgb b, theme::Rgb c);

// Averages each m by m block into one non-premultiplied 8-bit pixel.
std::vector<uint8_t> Downsample(const Canvas& canvas, int m);

}  // namespace tavry::appicon

#endif  // TAVRY_APPICON_RASTER_H_
