/*
 * Fills a polygon by accumulating signed areas. Paint fits a box around the points within the
 * image, Line adds each edge's contribution to acc_, and a running sum along each row then gives
 * the coverage. Line works relative to the box, so Paint sets the box and clears acc_ first.
 */
#include "pdfrender/raster/filler.h"

#include <cmath>

namespace tavry::pdfrender::raster {

void Filler::Paint(Painter& p, int r, int g, int b) {
  if (pts_.empty()) return;
  float lx = pts_[0].x, hx = lx, ly = pts_[0].y, hy = ly;
  for (const Point& q : pts_) {
    if (std::isnan(q.x) || std::isnan(q.y)) return;
    lx = std::min(lx, q.x), hx = std::max(hx, q.x);
    ly = std::min(ly, q.y), hy = std::max(hy, q.y);
  }
  auto to_int = [](double v, int64_t lo, int64_t hi) {
    // Clamped while still a double, as converting a huge or infinite value to an integer is
    // undefined.
    return std::clamp<double>(v, double(lo), double(hi));
  };
  const int64_t x0 = int64_t(to_int(std::floor(lx), 0, p.img.width));
  const int64_t x1 = int64_t(to_int(std::ceil(hx), 0, p.img.width));
  const int64_t y0 = int64_t(to_int(std::floor(ly), 0, p.img.height));
  const int64_t y1 = int64_t(to_int(std::ceil(hy), 0, p.img.height));
  if (x0 >= x1 || y0 >= y1) return;
  x0_ = int(x0), y0_ = int(y0), w_ = int(x1 - x0), h_ = int(y1 - y0);
  const size_t area = size_t(w_) * size_t(h_);
  if (!p.Spend(int64_t(area))) return;
  acc_.assign(area + 1, 0.0f);
  for (size_t k = 1; k < pts_.size(); ++k) Line(pts_[k - 1], pts_[k]);
  // Closes the outline; left open, a row's sum might not return to zero and paint would run on to
  // the box's right edge.
  Line(pts_.back(), pts_.front());
  for (int row = 0; row < h_; ++row) {
    float sum = 0;
    const float* a = acc_.data() + size_t(row) * size_t(w_);
    for (int col = 0; col < w_; ++col) {
      sum += a[col];
      // Either winding direction counts, and the margin ignores rounding residue. Put gets no
      // coverage share, so a barely touched pixel is passed on like a full one.
      if (sum > 1e-4f || sum < -1e-4f) p.Put(x0_ + col, y0_ + row, r, g, b);
    }
  }
}

// Adds the signed area the segment sweeps to each row's cells, split between the two columns
// around each piece's middle so that the row's running sum is the covered share.
void Filler::Line(Point pa, Point pb) {
  const double xa = double(pa.x) - x0_, ya = double(pa.y) - y0_;
  const double xb = double(pb.x) - x0_, yb = double(pb.y) - y0_;
  if (ya == yb) return;
  const float dir = ya < yb ? 1.0f : -1.0f;
  const double ux = ya < yb ? xa : xb, uy = ya < yb ? ya : yb;
  const double lx = ya < yb ? xb : xa, ly = ya < yb ? yb : ya;
  const double s = (lx - ux) / (ly - uy);
  // An edge starting above the box is moved along to row 0: from (2, -4) with slope 0.5, x becomes
  // 4.
  double x = uy < 0 ? ux - s * uy : ux;
  const double w = w_;
  auto add = [&](int64_t r, int64_t c, float v) { acc_[size_t(r) * size_t(w_) + size_t(c)] += v; };
  const auto first = int64_t(std::clamp(std::floor(uy), 0.0, double(h_)));
  for (int64_t r = first; r < h_ && double(r) < ly; ++r) {
    const double dy = std::min(double(r + 1), ly) - std::max(double(r), uy);
    const double next = x + dy * s;
    const float a = float(dy) * dir;
    double xlo = std::max(std::min(x, next), -1.0);
    double xhi = std::min(std::max(x, next), w + 1);
    x = next;
    if (std::isnan(xlo) || std::isnan(xhi) || xlo >= w) continue;
    const double c0 = std::floor(xlo);
    if (c0 < 0 && xhi <= 0) {
      // Left of the box, the edge still covers the whole row, so its full height goes to column 0.
      add(r, 0, a);
      continue;
    }
    const double c1 = std::ceil(xhi);
    if (c1 <= c0 + 1) {
      // For x from 2 to 3 over a full row, m is 0.5: columns 2 and 3 each get half, and the sum
      // runs 0.5, then 1.
      const double m = (xlo + xhi) * 0.5 - c0;
      const int64_t c = std::max<int64_t>(int64_t(c0), 0);
      add(r, c, float(1 - m) * a);
      if (c + 1 < w_) add(r, c + 1, float(m) * a);
      continue;
    }
    const double q = 1 / (xhi - xlo);
    double p = xlo;
    for (int64_t i = int64_t(c0); i < int64_t(c1); ++i) {
      const double n = std::min(double(i + 1), xhi);
      // Each column takes height in proportion to the width crossed: x from 1 to 3 gives sums of
      // 0.25, 0.75 and 1.
      const float b = float((n - p) * q) * a;
      if (i < 0) {
        add(r, 0, b);
      } else {
        const double m = (p + n) * 0.5 - double(i);
        const int64_t c = std::min<int64_t>(i, w_ - 1);
        add(r, c, float(1 - m) * b);
        if (c + 1 < w_) add(r, c + 1, float(m) * b);
      }
      p = n;
    }
  }
}

}  // namespace tavry::pdfrender::raster
