/*
 * Checks the SVG writer from the bottom up: first the helpers that format numbers, path data,
 * paints and pens, then whole documents made by Page from small hand-built lists. Most page tests
 * start from RectList and change its item, matrix or pen in place, so the order of statements
 * within a test matters. Expected strings are compared byte for byte, in full or as substrings, so
 * a change in spacing, attribute order or omitted defaults shows up here.
 */
#include "pdfrender/svg/svg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdfrender/display/display_test_util.h"
#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"

namespace tavry::pdfrender::svg {
namespace {

using display::Kind;
using display::Verb;
using display::testing::PenWith;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Turns y upside down on a page 792 high: y 0 becomes 792 and y 50 becomes 742.
constexpr geom::Matrix kFlip{1, 0, 0, -1, 0, 792};

TEST(Numbers, AppendNum) {
  struct Case {
    int n;
    double x;
    const char* want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Halves round away from zero (2.5 to 3, -2.5 to -3), and a value that rounds to zero loses its
  // minus sign. NaN and infinity come out as 0, a negative count of decimals acts like none, and
  // large values are written in full, without an exponent.
  const Case cases[] = {
      {3, 0.5, ".5"},
      {3, -0.25, "-.25"},
      {3, 12.3456, "12.346"},
      {3, 100, "100"},
      {0, 2.5, "3"},
      {0, -2.5, "-3"},
      {3, -0.0004, "0"},
      {3, 0.0005, ".001"},
      {3, 791.9999, "792"},
      {3, nan, "0"},
      {3, inf, "0"},
      {3, -0.0, "0"},
      {12, 1e-9, ".000000001"},
      {-1, 1.4, "1"},
      {3, 1e20, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    std::string s;
    AppendNum(s, c.n, c.x);
    EXPECT_EQ(s, c.want) << c.n << " " << c.x;
  }
}

TEST(Numbers, DecimalsFor) {
  // The result is the fewest decimals whose rounding error, half a unit of the last place, stays
  // within the precision. For 0.5 no decimals will do, as the error is at most 0.5; 0.4999 already
  // needs one. For 0.00049 three decimals could be off by 0.0005, so it takes four.
  EXPECT_EQ(DecimalsFor(0.001), 3);
  EXPECT_EQ(DecimalsFor(0.01), 2);
  EXPECT_EQ(DecimalsFor(0.5), 0);
  EXPECT_EQ(DecimalsFor(0.4999), 1);
  EXPECT_EQ(DecimalsFor(0.00049), 4);
  // Nine is the upper limit, and also the answer for zero and NaN.
  EXPECT_EQ(DecimalsFor(1e-12), 9);
  EXPECT_EQ(DecimalsFor(0), 9);
  EXPECT_EQ(DecimalsFor(std::nan("")), 9);
}

// With the identity matrix and three decimals, the expected strings show the points as given.
std::string Data(const std::vector<Verb>& verbs, const std::vector<geom::Point>& pts) {
  std::string s;
  PathData(s, verbs, pts, 3, kIdentity);
  return s;
}

TEST(Paths, PathData) {
  using V = Verb;
  // Coordinate pairs after M are read as lines, so no L is needed until a curve has come between.
  // A repeated C is dropped too.
  EXPECT_EQ(Data({V::kMove, V::kLine, V::kLine, V::kClose}, {{0, 0}, {10, 0}, {10, 10}}),
            "M0 0 10 0 10 10Z");
  EXPECT_EQ(Data({V::kMove, V::kCubic, V::kLine, V::kLine},
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}),
            "M0 0C1 1 2 2 3 3L4 4 5 5");
  EXPECT_EQ(Data({V::kMove, V::kCubic, V::kCubic, V::kMove},
                 {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}),
            "M0 0C1 1 2 2 3 3 4 4 5 5 6 6M7 7");
  // A space is left out where the next number cannot be misread: before a minus sign, or before a
  // point when the previous number already has one. After the whole number 2 it must stay, or "2
  // .5" would read as 2.5.
  EXPECT_EQ(Data({V::kMove, V::kLine, V::kLine}, {{1, 2}, {0.5, 0.5}, {-3, 4}}), "M1 2 .5.5-3 4");
  EXPECT_EQ(Data({V::kMove}, {{1, 0.5}}), "M1 .5");
  EXPECT_EQ(Data({V::kMove}, {{1.5, 0.5}}), "M1.5.5");
  // An unknown verb is skipped and uses up no point, so the line after it still gets (1, 1).
  EXPECT_EQ(Data({V::kMove, static_cast<V>(9), V::kLine}, {{0, 0}, {1, 1}}), "M0 0 1 1");
}

TEST(Paints, ColoursAndOpacity) {
  struct Case {
    const char* name;
    display::Paint p;
    const char* want;
  };
  // SVG fills with black but strokes with nothing by default, so black is left out for a fill and
  // written for a stroke. Channels are scaled to 255 and rounded: 0.1 gives 25.5, then 26, which
  // is 1a. Colours whose digits pair up take the short form, and opacity appears only when it is
  // below 1.
  const Case cases[] = {
      {"fill", {{0, 0, 0}, 1, 0, 0}, ""},
      {"stroke", {{0, 0, 0}, 1, 0, 0}, " stroke=\"#000\""},
      {"fill", {{1, 1, 1}, 1, 0, 0}, " fill=\"#fff\""},
      {"fill", {{0.1, 0.2, 0.3}, 1, 0, 0}, " fill=\"#1a334d\""},
      {"fill", {{0.5, 0.5, 0.5}, 1, 0, 0}, " fill=\"#808080\""},
      {"fill", {{0.2, 0.2, 0.2}, 0.5, 0, 0}, " fill=\"#333\" fill-opacity=\".5\""},
  };
  for (const Case& c : cases) {
    std::string s;
    PaintAttr(s, c.name, "", c.p);
    EXPECT_EQ(s, c.want);
  }
  std::string ref;
  // A reference takes the place of the colour: even default black, omitted for a plain fill, gives
  // an attribute here.
  PaintAttr(ref, "fill", "g2", {});
  EXPECT_EQ(ref, " fill=\"url(#g2)\"");
}

TEST(Paints, Pens) {
  struct Case {
    display::StrokeStyle pen;
    double scale;
    const char* want;
  };
  const display::StrokeStyle d;
  // Attributes equal to SVG's defaults, width 1 and miter limit 4, are left out: a pen of 0.5 at
  // scale 2 is 1 wide and writes nothing. A zero width ignores the scale and becomes a non-scaling
  // line of width 1. With a round join the miter limit has no effect and is not written.
  const Case cases[] = {
      {PenWith([](auto& s) { s.width = 0; }), 7,
       " stroke-width=\"1\" vector-effect=\"non-scaling-stroke\" stroke-miterlimit=\"10\""},
      {PenWith([](auto& s) { s.width = 0.5, s.miter_limit = 4; }), 2, ""},
      {PenWith([](auto& s) { s.width = 0.5, s.miter_limit = 4; }), 3, " stroke-width=\"1.5\""},
      {PenWith([](auto& s) { s.join = display::Join::kRound; }), 1, " stroke-linejoin=\"round\""},
      {PenWith([](auto& s) { s.cap = display::Cap::kSquare, s.miter_limit = 4; }), 1,
       " stroke-linecap=\"square\""},
      {PenWith([](auto& s) {
         // Dash lengths and phase are scaled like the width: at scale 2, 3 and 1 become 6 and 2,
         // and the phase goes from 2 to 4.
         s.dash = {3, 1}, s.dash_phase = 2, s.miter_limit = 4;
       }),
       2, " stroke-width=\"2\" stroke-dasharray=\"6 2\" stroke-dashoffset=\"4\""},
  };
  for (const Case& c : cases) {
    std::string s;
    PenAttrs(s, c.pen, 3, c.scale);
    EXPECT_EQ(s, c.want);
  }
}

TEST(Paints, ConformalScale) {
  // A rotation by 30 degrees combined with a scale of 2; the offset of 5 has no influence on the
  // result.
  const double c = std::cos(M_PI / 6) * 2, s = std::sin(M_PI / 6) * 2;
  auto [rot, scale] = ConformalScale({c, s, -s, c, 5, 5});
  EXPECT_TRUE(rot);
  EXPECT_NEAR(scale, 2, 1e-12);
  EXPECT_FALSE(ConformalScale({2, 0, 0, 1, 0, 0}).first);
  // A mirror image counts as conformal. Page matrices such as kFlip are mirrors, so without this
  // ordinary strokes would need a transform attribute.
  EXPECT_EQ(ConformalScale({1, 0, 0, -1, 0, 0}), std::make_pair(true, 1.0));
}

// A list with one rectangle path 0 0 100 50 and an identity matrix.
display::List RectList() {
  display::List l;
  display::PathBuilder pb;
  pb.Begin(l);
  pb.MoveTo({0, 0});
  pb.LineTo({100, 0});
  pb.LineTo({100, 50});
  pb.LineTo({0, 50});
  pb.Close();
  l.items.push_back({.kind = Kind::kFill, .path = pb.Ref(), .ctm = l.AddMatrix(kIdentity)});
  // The fill does not read this pen; it is there for tests that turn the item into a stroke and
  // adjust pens[0].
  l.AddPen({});
  return l;
}

TEST(Page, Frame) {
  // An empty list still gives a complete document, and the precision of 0 stands for 0.001.
  EXPECT_EQ(Page("", {}, kFlip, 612, 792, 0),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"612pt\" height=\"792pt\" "
            "viewBox=\"0 0 612 792\" data-quirnalt=\"1\"></svg>\n");
  EXPECT_THAT(Page("", {}, kFlip, 595.2756, 841.8898, 0.01),
              HasSubstr("width=\"595.276pt\" height=\"841.89pt\" viewBox=\"0 0 595.28 841.89\""));
}

TEST(Page, ShapesAndIsolation) {
  display::List l = RectList();
  EXPECT_THAT(Page("", l, kFlip, 612, 792, 0),
              HasSubstr("><path d=\"M0 792 100 792 100 742 0 742Z\"/></svg>"));
  l.items[0].rule = display::Rule::kEvenOdd;
  EXPECT_THAT(Page("", l, kFlip, 612, 792, 0), HasSubstr("Z\" fill-rule=\"evenodd\"/>"));

  l.items[0].blend = display::Blend::kMultiply;
  std::string blended = Page("", l, kFlip, 612, 792, 0);
  // The page isolates its blending; the item's own group carries the mode.
  EXPECT_THAT(blended, HasSubstr("<g style=\"isolation:isolate\"><g "
                                 "style=\"mix-blend-mode:multiply\"><path"));
  // The first closing tag belongs to the item's blend group, the second to the page's isolating
  // one.
  EXPECT_THAT(blended, HasSubstr("/></g></g></svg>"));

  // A stroke under an uneven scale keeps user space and a transform; filled, it is baked.
  display::List s = RectList();
  s.matrices[0] = {2, 0, 0, 1, 0, 0};
  s.items[0].kind = Kind::kStroke;
  std::string stroked = Page("", s, kIdentity, 612, 792, 0);
  EXPECT_THAT(stroked,
              HasSubstr("d=\"M0 0 100 0 100 50 0 50Z\" transform=\"matrix(2 0 0 1 0 0)\""));
  EXPECT_THAT(stroked, HasSubstr("fill=\"none\" stroke=\"#000\""));
  s.items[0].kind = Kind::kFill;
  // Baking applies the matrix to the points, so x 100 becomes 200 and no transform is written.
  EXPECT_THAT(Page("", s, kIdentity, 612, 792, 0), HasSubstr("d=\"M0 0 200 0 200 50 0 50Z\"/>"));
  // The thinnest line looks the same under any matrix: it is baked too.
  s.items[0].kind = Kind::kStroke;
  s.pens[0].width = 0;
  EXPECT_THAT(Page("", s, kIdentity, 612, 792, 0),
              HasSubstr("d=\"M0 0 200 0 200 50 0 50Z\" fill=\"none\" stroke=\"#000\" "
                        "stroke-width=\"1\" vector-effect=\"non-scaling-stroke\""));
  // Undoes the hairline and the stroke, since the same list is used again below.
  s.pens[0].width = 1;
  s.items[0].kind = Kind::kFill;

  // A paint that cannot be made leaves the fill out; alone, the shape disappears.
  s.items[0].fill.shade = -1;
  EXPECT_THAT(Page("", s, kIdentity, 612, 792, 0), Not(HasSubstr("<path")));
  // The stroke has a paint of its own, so the shape stays, with its fill set to none.
  s.items[0].kind = Kind::kFillStroke;
  EXPECT_THAT(Page("", s, kIdentity, 612, 792, 0), HasSubstr("fill=\"none\" stroke=\"#000\""));
}

TEST(Page, ClipsAreDefinedOnceAndClosed) {
  display::List l = RectList();
  const display::Item fill = l.items[0];
  display::Item clip = fill;
  clip.kind = Kind::kClipPush;
  display::Item odd = clip;
  odd.rule = display::Rule::kEvenOdd;
  // The second and last clips reuse c0, while the even-odd one gets c1 although its outline is the
  // same. The third pop in a row finds nothing open and is ignored, and the last clip, never
  // popped, is closed at the end of the document.
  l.items = {clip,
             fill,
             {.kind = Kind::kClipPop},
             clip,
             odd,
             {.kind = Kind::kClipPop},
             {.kind = Kind::kClipPop},
             {.kind = Kind::kClipPop},
             clip};
  std::string s = Page("", l, kIdentity, 612, 792, 0);
  EXPECT_EQ(s,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"612pt\" height=\"792pt\" "
            "viewBox=\"0 0 612 792\" data-quirnalt=\"1\">"
            "<clipPath id=\"c0\"><path d=\"M0 0 100 0 100 50 0 50Z\"/></clipPath>"
            "<g clip-path=\"url(#c0)\"><path d=\"M0 0 100 0 100 50 0 50Z\"/></g>"
            "<g clip-path=\"url(#c0)\">"
            "<clipPath id=\"c1\"><path d=\"M0 0 100 0 100 50 0 50Z\" clip-rule=\"evenodd\"/>"
            "</clipPath><g clip-path=\"url(#c1)\"></g></g>"
            "<g clip-path=\"url(#c0)\"></g></svg>\n");
}

TEST(Page, GroupEndsCloseOnlyWhatTheyOpened) {
  display::List l = RectList();
  display::Item clip = l.items[0];
  clip.kind = Kind::kClipPush;
  // The first end has no begin and writes nothing. The begin and end in the middle give the inner,
  // empty g. The last end again finds no open group, so the clip's element is left for the end of
  // the document to close.
  l.items = {{.kind = Kind::kGroupEnd},
             clip,
             {.kind = Kind::kGroupBegin},
             {.kind = Kind::kGroupEnd},
             {.kind = Kind::kGroupEnd}};
  std::string s = Page("", l, kIdentity, 612, 792, 0);
  EXPECT_THAT(s, HasSubstr("<g clip-path=\"url(#c0)\"><g></g></g></svg>"));
}

// Gives a right triangle, half of the unit square, for any glyph but 0, whose outline is empty.
class Square : public display::GlyphSource {
 public:
  geom::Path Outline(int64_t gid) const override {
    geom::Path p;
    if (gid == 0) return p;  // a space
    p.MoveTo({0, 0});
    p.LineTo({1, 0});
    p.LineTo({1, 1});
    p.Close();
    return p;
  }
};

TEST(Page, GlyphsAsPaths) {
  display::List l;
  auto font = std::make_shared<Square>();
  display::Item g{.kind = Kind::kGlyph,
                  .ctm = l.AddMatrix({1, 0, 0, 1, 10, 20}),
                  .font = l.AddFont(font),
                  .gid = 1,
                  .fill_glyph = true};
  // The text matrix applies before the item's own: corner (1, 1) grows to (10, 10) and then moves
  // by (10, 20) to (20, 30).
  g.text = l.AddMatrix({10, 0, 0, 10, 0, 0});
  g.pen = l.AddPen({});
  display::Item space = g;
  space.gid = 0;
  // The space is both filled and stroked, yet the expected output has no second path, because
  // there is no outline to paint.
  space.stroke_glyph = true;
  l.items = {g, space};
  EXPECT_THAT(Page("", l, kIdentity, 612, 792, 0),
              HasSubstr("data-quirnalt=\"1\"><path d=\"M10 20 20 20 20 30Z\"/></svg>"));
}

}  // namespace
}  // namespace tavry::pdfrender::svg
