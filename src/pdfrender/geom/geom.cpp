/*
 * Provides the matrix, rectangle and path operations for page geometry. A path keeps its verbs and
 * points in two separate lists, and a verb's kind tells how many points belong to it: one for a
 * move or line, three for a cubic.
 */
#include "pdfrender/geom/geom.h"

#include <algorithm>
#include <cmath>

namespace tavry::pdfrender::geom {
namespace {

// Unlike std::fmax and std::fmin, a NaN operand gives NaN, so a NaN box never looks valid.
double Max(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }
double Min(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b); }

}  // namespace

// The product applies m first and then n, with points as row vectors.
Matrix Mul(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

std::pair<Matrix, bool> Invert(const Matrix& m) {
  double det = m.d * m.a - m.c * m.b;
  // The second test also catches a NaN determinant.
  if (det == 0 || !std::isfinite(det)) return {Matrix{}, false};
  Matrix r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  // Uses the inverted r.a to r.d, so those come first: scale 2 with offset 6 inverts to scale 0.5
  // with offset -3.
  r.e = -(m.e * r.a + m.f * r.c);
  r.f = -(m.e * r.b + m.f * r.d);
  return {r, true};
}

Rect Rect::Normalize() const {
  Rect r = *this;
  if (r.x0 > r.x1) std::swap(r.x0, r.x1);
  if (r.y0 > r.y1) std::swap(r.y0, r.y1);
  return r;
}

// Disjoint boxes give x0 > x1 or y0 > y1. Normalizing that result would turn the gap into a real
// box.
Rect Intersect(const Rect& r, const Rect& s) {
  return {Max(r.x0, s.x0), Max(r.y0, s.y0), Min(r.x1, s.x1), Min(r.y1, s.y1)};
}

void Path::MoveTo(Point p) {
  verbs.push_back(PathVerb::kMove);
  pts.push_back(p);
}

void Path::LineTo(Point p) {
  verbs.push_back(PathVerb::kLine);
  pts.push_back(p);
}

void Path::CubicTo(Point c1, Point c2, Point p) {
  verbs.push_back(PathVerb::kCubic);
  pts.insert(pts.end(), {c1, c2, p});
}

void Path::QuadTo(Point c, Point p) {
  // The exact cubic has its controls two thirds of the way from each end to c: for 0, 3, 6 they
  // are 2 and 4.
  Point p0 = Current();
  Point c1{p0.x + (c.x - p0.x) * 2 / 3, p0.y + (c.y - p0.y) * 2 / 3};
  Point c2{p.x + (c.x - p.x) * 2 / 3, p.y + (c.y - p.y) * 2 / 3};
  CubicTo(c1, c2, p);
}

Path Path::Transform(const Matrix& m) const {
  Path out;
  out.verbs = verbs;
  out.pts.reserve(pts.size());
  for (Point p : pts) out.pts.push_back(Apply(m, p));
  return out;
}

// Includes control points, so the box may be larger than the curve itself.
Rect Path::Bounds() const {
  if (pts.empty()) return {};
  Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (Point p : pts) {
    r.x0 = std::min(r.x0, p.x);
    r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x);
    r.y1 = std::max(r.y1, p.y);
  }
  return r;
}

}  // namespace tavry::pdfrender::geom
