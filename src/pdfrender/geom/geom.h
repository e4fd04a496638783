// The geometry the whole renderer shares: affine matrices, rectangles and outline paths, all in
// double precision and all plain values without state or errors.
//
//   Matrix m = Mul(Scale(2, 2), Translate(10, 0));   // scale first, then translate
//   Point p = Apply(m, {1, 1});                      // (12, 2)
//   Path path;
//   path.MoveTo({0, 0});
//   path.QuadTo({3, 3}, {6, 0});                     // stored as a cubic
#ifndef TAVRY_PDFRENDER_GEOM_GEOM_H_
#define TAVRY_PDFRENDER_GEOM_GEOM_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace tavry::pdfrender::geom {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(Point, Point) = default;
};

// A PDF transformation matrix [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

inline Matrix Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
inline Matrix Translate(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
// Applies m first and then n: the PDF product m × n. Not commutative.
Matrix Mul(const Matrix& m, const Matrix& n);
inline Point Apply(const Matrix& m, Point p) {
  return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}
// Apply without the translation.
inline Point ApplyVector(const Matrix& m, Point p) {
  return {m.a * p.x + m.c * p.y, m.b * p.x + m.d * p.y};
}
inline double Det(const Matrix& m) { return m.a * m.d - m.b * m.c; }
// (the inverse, true), or (the all-zero matrix, false) when the determinant is zero, NaN or
// infinite. A merely tiny determinant is inverted.
std::pair<Matrix, bool> Invert(const Matrix& m);

// Corners (x0, y0) and (x1, y1); nothing keeps them ordered.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const Rect&, const Rect&) = default;

  // Orders each pair by a greater-than test, so a NaN coordinate stays where it is.
  Rect Normalize() const;
  double Width() const { return x1 - x0; }   // negative when inverted
  double Height() const { return y1 - y0; }  // likewise
  // True unless x0 < x1 and y0 < y1: zero-size, inverted and NaN rectangles are empty.
  bool Empty() const { return !(x0 < x1 && y0 < y1); }
};

// Not normalised: disjoint rectangles give an inverted, empty one; a NaN operand gives NaN.
Rect Intersect(const Rect& r, const Rect& s);

enum class PathVerb : uint8_t { kMove = 0, kLine = 1, kCubic = 2, kClose = 3 };

// An outline: each verb owns the next points in order (move 1, line 1, cubic 3: two control
// points then the end, close none). Quadratic segments are stored as cubics. The building
// operations do not check the order of verbs.
struct Path {
  std::vector<PathVerb> verbs;
  std::vector<Point> pts;

  void MoveTo(Point p);
  void LineTo(Point p);
  void CubicTo(Point c1, Point c2, Point p);
  // The quadratic from the current point through c to p, as a cubic.
  void QuadTo(Point c, Point p);
  void Close() { verbs.push_back(PathVerb::kClose); }
  // The last point stored, (0, 0) for none; a close does not move it back to the subpath start.
  Point Current() const { return pts.empty() ? Point{} : pts.back(); }
  // A copy with every point mapped by m.
  Path Transform(const Matrix& m) const;
  // The box of every stored point, control points included; {0, 0, 0, 0} for no points.
  Rect Bounds() const;
};

}  // namespace tavry::pdfrender::geom

#endif  // TAVRY_PDFRENDER_GEOM_GEOM_H_
