/*
 * Checks which items of a display list count towards its extent, how the pen, matrix and font
 * tables reuse entries, and how a path builder stores and drops paths. The extent tests build a
 * list with One or by hand and measure it on a 100 by 100 page under the identity matrix, so
 * expected boxes are in page units after the item's own matrix.
 */
#include "pdfrender/display/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tavry::pdfrender::display {
namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

// A list holding one item of `kind` over the rectangle (x0, y0)-(x1, y1).
List One(Kind kind, geom::Rect r, geom::Matrix ctm = kIdentity) {
  List l;
  PathBuilder pb;
  pb.Begin(l);
  pb.MoveTo({r.x0, r.y0});
  pb.LineTo({r.x1, r.y0});
  pb.LineTo({r.x1, r.y1});
  pb.LineTo({r.x0, r.y1});
  pb.Close();
  l.items.push_back({.kind = kind, .path = pb.Ref(), .ctm = l.AddMatrix(ctm)});
  StrokeStyle pen;
  // At limit 1 the miter factor drops out of the stroke's reach, so a box grows by exactly half
  // the scaled pen width.
  pen.miter_limit = 1;
  l.items.back().pen = l.AddPen(pen);
  return l;
}

std::pair<geom::Rect, bool> Extent(const List& l) { return l.Extent(kIdentity, 100, 100); }

TEST(Extent, WhatCounts) {
  struct Case {
    const char* name;
    List list;
    geom::Rect want;  // all zero: nothing counts
  };
  auto transparent = One(Kind::kFill, {10, 10, 20, 20});
  transparent.items[0].fill.alpha = 0;
  auto shaded = One(Kind::kFill, {10, 10, 20, 20});
  shaded.items[0].fill.shade = 1;
  auto unusable = One(Kind::kFill, {10, 10, 20, 20});
  unusable.items[0].fill.shade = -1;
  auto hairline = One(Kind::kStroke, {10, 10, 20, 20}, {2, 0, 0, 2, 0, 0});
  // Width 0 counts as 1; under the scale of 2 the reach is 1 * 2 * 0.5 = 1, so the mapped box
  // 20..40 becomes 19..41.
  hairline.pens[0].width = 0;
  Case cases[] = {
      {"empty", List{}, {}},
      {"a page background", One(Kind::kFill, {-5, -5, 105, 105}), {}},
      {"a stroked background counts", One(Kind::kStroke, {0, 0, 100, 100}), {0, 0, 100, 100}},
      {"a fill leaving two units", One(Kind::kFill, {2, 0, 100, 100}), {2, 0, 100, 100}},
      {"no opacity", std::move(transparent), {}},
      {"a shading counts", std::move(shaded), {10, 10, 20, 20}},
      {"a paint that paints nothing", std::move(unusable), {}},
      {"a hairline grows by half the scale", std::move(hairline), {19, 19, 41, 41}},
      {"outside the page", One(Kind::kFill, {200, 200, 300, 300}), {}},
      {"straddling the edge", One(Kind::kFill, {90, 90, 150, 150}), {90, 90, 100, 100}},
      {"a clip alone", One(Kind::kClipPush, {10, 10, 20, 20}), {}},
  };
  for (Case& c : cases) {
    auto [box, found] = Extent(c.list);
    // An all-zero box is wanted only where nothing counts, so it doubles as the expected value of
    // `found`.
    EXPECT_EQ(found, !(c.want == geom::Rect{})) << c.name;
    EXPECT_EQ(box, c.want) << c.name;
  }
}

TEST(Extent, ImagesAndClips) {
  List l = One(Kind::kClipPush, {10, 10, 20, 20});
  l.items.push_back({.kind = Kind::kFill, .path = l.items[0].path, .ctm = 0});
  const double s = std::sqrt(0.5) * 10;
  // The unit square turned by 45 degrees with side 10; s is about 7.07, so its corners are (50,
  // 50), (57.07, 57.07), (50, 64.14) and (42.93, 57.07).
  l.items.push_back({.kind = Kind::kImage, .ctm = l.AddMatrix({s, s, -s, s, 50, 50})});
  l.items.back().fill.alpha = 0;  // an image counts whatever its opacity
  auto [box, found] = Extent(l);
  ASSERT_TRUE(found);
  EXPECT_EQ(box.x0, 10);  // the clip does not cut the fill
  EXPECT_NEAR(box.x1, 50 + s, 1e-9);
  EXPECT_NEAR(box.y1, 50 + 2 * s, 1e-9);
}

// Glyph 0 has no outline, as a space would; any other id gives a diagonal whose bounds are the
// unit square. The counter is mutable because Outline is const.
class Glyphs : public GlyphSource {
 public:
  geom::Path Outline(int64_t gid) const override {
    calls++;
    geom::Path p;
    if (gid == 0) return p;
    p.MoveTo({0, 0});
    p.LineTo({1, 1});
    return p;
  }
  mutable int calls = 0;
};

TEST(Extent, GlyphBoxesOncePerGlyph) {
  List l;
  auto font = std::make_shared<Glyphs>();
  Item g{.kind = Kind::kGlyph,
         .ctm = l.AddMatrix({1, 0, 0, 1, 10, 10}),
         .font = l.AddFont(font),
         .gid = 1,
         .fill_glyph = true};
  g.text = l.AddMatrix({5, 0, 0, 5, 0, 0});
  Item space = g;
  space.gid = 0;
  l.items = {g, g, space};
  auto [box, found] = Extent(l);
  ASSERT_TRUE(found);
  // The text matrix scales by 5 before ctm moves by 10: (1, 1) becomes (5, 5), then (15, 15).
  EXPECT_EQ(box, (geom::Rect{10, 10, 15, 15}));
  // One call serves both uses of glyph 1, the other finds glyph 0 empty.
  EXPECT_EQ(font->calls, 2);
}

TEST(Tables, PensMatricesAndFonts) {
  List l;
  StrokeStyle a, b;
  b.width = 2;
  EXPECT_EQ(l.AddPen(a), 0);
  EXPECT_EQ(l.AddPen(a), 0);
  EXPECT_EQ(l.AddPen(b), 1);
  EXPECT_EQ(l.AddPen(a), 2);  // only the last pen is compared
  StrokeStyle nan;
  nan.width = std::nan("");
  EXPECT_EQ(l.AddPen(nan), 3);
  // NaN is unequal to itself, so even the pen just added is not matched and a new entry is made.
  EXPECT_EQ(l.AddPen(nan), 4);

  EXPECT_EQ(l.AddMatrix(kIdentity), 0);
  EXPECT_EQ(l.AddMatrix(kIdentity), 0);
  EXPECT_EQ(l.AddMatrix({2, 0, 0, 2, 0, 0}), 1);

  auto f = std::make_shared<Glyphs>(), g = std::make_shared<Glyphs>();
  EXPECT_EQ(l.AddFont(f), 0);
  EXPECT_EQ(l.AddFont(g), 1);
  // Unlike a pen, a font is found again behind a later entry; f and g stay apart although they
  // behave alike.
  EXPECT_EQ(l.AddFont(f), 0);
}

TEST(Tables, PathBuilder) {
  List l;
  PathBuilder pb;
  pb.Begin(l);
  pb.MoveTo({1, 1});
  pb.Close();
  PathRef r = pb.Ref();
  EXPECT_FALSE(r.Empty());
  EXPECT_EQ(l.PathPoints(r).size(), 1u);  // a close consumes no point
  EXPECT_TRUE((PathRef{3, 3, 0}).Empty());
  pb.Begin(l);
  pb.CubicTo({1, 2}, {3, 4}, {5, 6});
  pb.Discard();
  // Discard takes back what the cubic added, leaving the move, the close and the one point of the
  // first path.
  EXPECT_EQ(l.verbs.size(), 2u);
  EXPECT_EQ(l.points.size(), 1u);
}

}  // namespace
}  // namespace tavry::pdfrender::display
