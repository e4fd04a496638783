/*
 * Cuts a quadrilateral out of a raster by walking the output pixels and finding where each one
 * lies in the source. Perspective solves that output-to-source transform, Apply sends a pixel
 * position through it, and Sample blends the 4×4 source pixels around the landing point. Crop
 * derives the output size from the quad's sides and turns tall results.
 */
#include "ocr/warp.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavry::ocr {

namespace {

constexpr double kCubicA = -0.75;

// Weights for the pixels at offsets -1, 0, 1 and 2 from the floor position, with t in [0, 1). The
// last is the remainder to 1, so flat areas keep their value. At t = 0.5 they are -0.09375,
// 0.59375, 0.59375, -0.09375.
std::array<double, 4> CubicWeights(double t) {
  constexpr double a = kCubicA;
  const double t1 = t + 1, u = 1 - t;
  const double w0 = ((a * t1 - 5 * a) * t1 + 8 * a) * t1 - 4 * a;
  const double w1 = ((a + 2) * t - (a + 3)) * t * t + 1;
  const double w2 = ((a + 2) * u - (a + 3)) * u * u + 1;
  return {w0, w1, w2, 1 - w0 - w1 - w2};
}

// The bicubic sample at (x, y) into out[0..2]. Away from the edges the 4×4 neighbourhood is
// read directly; near them every index is held to the raster.
inline void Sample(const Raster& r, double x, double y, uint8_t* out) {
  // A transform that divides by zero somewhere reads the corner pixel there.
  if (!std::isfinite(x)) x = 0;
  if (!std::isfinite(y)) y = 0;
  const double fx = std::floor(x), fy = std::floor(y);
  const std::array<double, 4> wx = CubicWeights(x - fx), wy = CubicWeights(y - fy);
  // Far outside positions only ever read edge pixels; clamping first keeps the casts defined.
  const int i = static_cast<int>(std::clamp(fx, -2.0, static_cast<double>(r.w) + 1));
  const int j = static_cast<int>(std::clamp(fy, -2.0, static_cast<double>(r.h) + 1));
  double s0 = 0, s1 = 0, s2 = 0;
  if (i >= 1 && j >= 1 && i + 2 < r.w && j + 2 < r.h) {
    const size_t stride = 3 * static_cast<size_t>(r.w);
    const uint8_t* row = r.At(i - 1, j - 1);
    for (int dy = 0; dy < 4; ++dy, row += stride) {
      for (int dx = 0; dx < 4; ++dx) {
        const uint8_t* p = row + 3 * dx;
        s0 += p[0] * wx[dx] * wy[dy], s1 += p[1] * wx[dx] * wy[dy], s2 += p[2] * wx[dx] * wy[dy];
      }
    }
  } else {
    for (int dy = 0; dy < 4; ++dy) {
      const int row = std::clamp(j - 1 + dy, 0, r.h - 1);
      for (int dx = 0; dx < 4; ++dx) {
        const uint8_t* p = r.At(std::clamp(i - 1 + dx, 0, r.w - 1), row);
        s0 += p[0] * wx[dx] * wy[dy], s1 += p[1] * wx[dx] * wy[dy], s2 += p[2] * wx[dx] * wy[dy];
      }
    }
  }
  // The outer weights are negative, so beside a sharp edge a sum can fall below 0 or pass 255.
  out[0] = Clamp8(s0), out[1] = Clamp8(s1), out[2] = Clamp8(s2);
}

double Dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

Point Apply(const Transform& m, Point p) {
  // Where d is 0 the division yields an infinity or NaN, which Sample replaces with 0.
  const double d = m[6] * p.x + m[7] * p.y + m[8];
  return {(m[0] * p.x + m[1] * p.y + m[2]) / d, (m[3] * p.x + m[4] * p.y + m[5]) / d};
}

// Applying the product has the effect of applying b first, then a.
Transform Mul3(const Transform& a, const Transform& b) {
  Transform out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) out[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    }
  }
  return out;
}

Transform Perspective(const Quad& from, const Quad& to) {
  std::array<std::array<double, 9>, 8> m{};
  for (int i = 0; i < 4; ++i) {
    const double x = from[i].x, y = from[i].y, X = to[i].x, Y = to[i].y;
    // Each corner gives two linear equations, from multiplying out the denominator with m8 fixed
    // at 1; column 8 holds the right-hand side.
    m[i] = {x, y, 1, 0, 0, 0, -x * X, -y * X, X};
    m[i + 4] = {0, 0, 0, x, y, 1, -x * Y, -y * Y, Y};
  }
  for (int i = 0; i < 8; ++i) {
    int pivot = i;
    for (int r = i + 1; r < 8; ++r) {
      if (std::abs(m[r][i]) > std::abs(m[pivot][i])) pivot = r;
    }
    if (m[pivot][i] == 0) return kIdentity;
    std::swap(m[i], m[pivot]);
    // Rows above the pivot are cleared as well as those below, so each unknown is later a single
    // division.
    for (int r = 0; r < 8; ++r) {
      if (r == i) continue;
      const double f = m[r][i] / m[i][i];
      for (int c = i; c < 9; ++c) m[r][c] -= f * m[i][c];
    }
  }
  Transform t{};
  for (int k = 0; k < 8; ++k) t[k] = m[k][8] / m[k][k];
  t[8] = 1;
  return t;
}

std::array<uint8_t, 3> CubicAt(const Raster& r, double x, double y) {
  std::array<uint8_t, 3> out;
  Sample(r, x, y, out.data());
  return out;
}

Raster WarpQuad(const Raster& r, int w, int h, const Quad& quad) {
  const double dw = w, dh = h;
  const Transform t = Perspective({{{0, 0}, {dw, 0}, {dw, dh}, {0, dh}}}, quad);
  Raster out = NewRaster(w, h);
  uint8_t* o = out.pix.data();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Point p = Apply(t, {static_cast<double>(x), static_cast<double>(y)});
      Sample(r, p.x, p.y, o);
      o += 3;
    }
  }
  return out;
}

Strip Crop(const Raster& r, const Quad& q) {
  // The longer of two opposite sides counts, with its fraction dropped: 40.9 and 38 give 40.
  const int w = std::max(1, static_cast<int>(std::max(Dist(q[0], q[1]), Dist(q[2], q[3]))));
  const int h = std::max(1, static_cast<int>(std::max(Dist(q[0], q[3]), Dist(q[1], q[2]))));
  const double dw = w, dh = h;
  Strip s{WarpQuad(r, w, h, q), false, Perspective({{{0, 0}, {dw, 0}, {dw, dh}, {0, dh}}}, q)};
  // A 20×30 cut is turned, a 20×29 one is not. The transform was solved for the cut before this
  // turn.
  if (dh / dw >= kTurnedRatio) {
    s.raster = Rot90(s.raster);
    s.turned = true;
  }
  return s;
}

}  // namespace tavry::ocr
