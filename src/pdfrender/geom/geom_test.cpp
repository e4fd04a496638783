/*
 * Checks the results of the matrix, rectangle and path code, with the degenerate inputs included:
 * singular matrices, disjoint or NaN rectangles, and a path without points. Whole-number results
 * are compared exactly, those that pass through a rounded division within a tolerance.
 */
#include "pdfrender/geom/geom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavry::pdfrender::geom {
namespace {

TEST(GeomTest, MatrixProductOrderAndInverse) {
  Matrix scale_then_move = Mul(Scale(2, 2), Translate(10, 0));
  EXPECT_EQ(Apply(scale_then_move, {1, 1}), (Point{12, 2}));
  // The swapped order moves (1, 1) to (11, 1) first and doubles it after, so the offset is scaled
  // too.
  EXPECT_EQ(Apply(Mul(Translate(10, 0), Scale(2, 2)), {1, 1}), (Point{22, 2}));
  EXPECT_EQ(ApplyVector(scale_then_move, {1, 1}), (Point{2, 2}));

  auto [inv, ok] = Invert({1, 0, 0, 1, 5, 7});
  EXPECT_TRUE(ok);
  EXPECT_EQ(inv, (Matrix{1, 0, 0, 1, -5, -7}));
  // The determinants are 1·4 − 2·2 = 0, NaN and infinity.
  for (Matrix singular :
       {Matrix{1, 2, 2, 4, 0, 0}, Matrix{NAN, 0, 0, 1, 0, 0}, Matrix{INFINITY, 0, 0, 1, 0, 0}}) {
    auto [zero, good] = Invert(singular);
    EXPECT_FALSE(good);
    EXPECT_EQ(zero, Matrix{});
  }
  // The determinant is 1e-200, tiny but still not zero in a double.
  auto [tiny, tiny_ok] = Invert({1e-100, 0, 0, 1e-100, 0, 0});
  EXPECT_TRUE(tiny_ok);
  EXPECT_DOUBLE_EQ(tiny.a, 1e100);
  // The determinant is 2·3 − 1·(−1) = 7, so the inverse holds rounded sevenths.
  Matrix m{2, 1, -1, 3, 4, 5};
  Matrix id = Mul(m, Invert(m).first);
  EXPECT_NEAR(id.a, 1, 1e-12);
  EXPECT_NEAR(id.e, 0, 1e-12);
  EXPECT_NEAR(id.f, 0, 1e-12);
}

TEST(GeomTest, Rectangles) {
  Rect gap = Intersect({0, 0, 10, 10}, {20, 20, 30, 30});
  // The larger of the low corners, 20, and the smaller of the high ones, 10.
  EXPECT_EQ(gap, (Rect{20, 20, 10, 10}));
  EXPECT_TRUE(gap.Empty());
  EXPECT_EQ(gap.Width(), -10);
  EXPECT_EQ(gap.Normalize(), (Rect{10, 10, 20, 20}));
  EXPECT_FALSE((Rect{0, 0, 1, 1}).Empty());
  EXPECT_TRUE((Rect{0, 0, 0, 1}).Empty());
  EXPECT_TRUE((Rect{NAN, 0, 1, 1}).Empty());
  EXPECT_TRUE(std::isnan(Intersect({NAN, 0, 5, 5}, {0, 0, 5, 5}).x0));
  EXPECT_TRUE(std::isnan((Rect{NAN, 0, 1, 1}).Normalize().x0));
}

TEST(GeomTest, Paths) {
  Path p;
  EXPECT_EQ(p.Current(), (Point{0, 0}));
  EXPECT_EQ(p.Bounds(), Rect{});
  p.MoveTo({0, 0});
  p.QuadTo({3, 3}, {6, 0});
  ASSERT_EQ(p.verbs, (std::vector<PathVerb>{PathVerb::kMove, PathVerb::kCubic}));
  // Each control point lies two thirds of the way from an end to (3, 3): (0, 0) gives (2, 2) and
  // (6, 0) gives (4, 2).
  EXPECT_EQ(p.pts, (std::vector<Point>{{0, 0}, {2, 2}, {4, 2}, {6, 0}}));

  Path c;
  c.MoveTo({0, 0});
  c.CubicTo({-5, 10}, {15, -10}, {10, 0});
  // The curve itself stays inside this box; its control points set the limits.
  EXPECT_EQ(c.Bounds(), (Rect{-5, -10, 15, 10}));

  Path q;
  q.MoveTo({1, 1});
  q.LineTo({2, 2});
  q.Close();
  EXPECT_EQ(q.Current(), (Point{2, 2}));
  Path moved = q.Transform(Translate(1, 0));
  EXPECT_EQ(moved.verbs, q.verbs);
  EXPECT_EQ(moved.pts, (std::vector<Point>{{2, 1}, {3, 2}}));
  EXPECT_EQ(q.pts[0], (Point{1, 1}));
}

}  // namespace
}  // namespace tavry::pdfrender::geom
