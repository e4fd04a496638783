#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdfrender/display/display_test_util.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pdfrender::svg {

namespace {

using display::Kind;
using ::testing::HasSubstr;

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// A page of the triangle filled with one tile whose content is the triangle, with the step,
// reach and matrix given.
display::List TiledList(double sx, double sy, geom::Rect reach, geom::Matrix matrix = kIdentity) {
  display::List l;
  const display::PathRef tri = display::testing::Triangle(l);
  auto content = std::make_shared<display::List>();
  const display::PathRef inner = display::testing::Triangle(*content);
  content->items.push_back(
      {.kind = Kind::kFill, .path = inner, .ctm = content->AddMatrix(kIdentity)});
  l.tiles.push_back({.content = content,
                     .step = {sx, sy},
                     .bbox = {0, 0, 10, 10},
                     .reach = reach,
                     .matrix = matrix,
                     .colored = true});
  display::Item fill{.kind = Kind::kFill, .path = tri, .ctm = l.AddMatrix(kIdentity)};
  fill.fill.tile = 1;
  l.items.push_back(fill);
  return l;
}

TEST(Patterns, CopiesOfOverhangingContent) {
  struct Case {
    const char* name;
    double sx;
    geom::Rect reach;
    size_t copies;
    const char* shift;  // one translation group that must be there, or none
  };
  const Case cases[] = {
      {"inside its cell", 10, {2, 2, 8, 8}, 1, nullptr},
      {"filling its cell", 10, {0, 0, 10, 10}, 9, "translate(-10 -10)"},
      {"reaching both sides", 10, {-5, 2, 15, 8}, 3, "translate(10 0)"},
      {"far too wide", 10, {-100, -100, 100, 100}, 25, "translate(-20 20)"},
      {"a negative step", -20, {2, 2, 8, 8}, 1, nullptr},
  };
  for (const Case& c : cases) {
    const std::string s = Page("", TiledList(c.sx, 10, c.reach), kIdentity, 100, 50, 0.001);
    EXPECT_EQ(Count(s, "<path d=\"M0 0 10 0 10 10Z\"/>"), c.copies) << c.name;
    EXPECT_EQ(Count(s, "<g transform=\"translate("), c.copies - 1) << c.name;
    if (c.shift != nullptr) {
      EXPECT_THAT(s, HasSubstr(c.shift)) << c.name;
    }
    EXPECT_THAT(s, HasSubstr("fill=\"url(#p0)\"")) << c.name;
  }
  // A cell as wide as the negative step; no transform for a tile at the page's origin.
  EXPECT_THAT(Page("", TiledList(-20, 10, {2, 2, 8, 8}), kIdentity, 100, 50, 0.001),
              HasSubstr("<pattern id=\"p0\" patternUnits=\"userSpaceOnUse\" width=\"20\" "
                        "height=\"10\"><path"));
  EXPECT_THAT(
      Page("", TiledList(10, 10, {2, 2, 8, 8}, {1, 0, 0, 1, 3, 4}), kIdentity, 100, 50, 0.001),
      HasSubstr("patternTransform=\"matrix(1 0 0 1 3 4)\""));
}

TEST(Patterns, PatternsThatCannotBeMade) {
  const double inf = 1.0 / 0.0;
  struct Case {
    const char* name;
    double sx;
    geom::Rect reach;
  };
  const Case cases[] = {
      {"too far outside", 10, {100, 2, 110, 8}},
      {"an empty reach", 10, {0, 0, 0, 0}},
      {"a zero step", 0, {2, 2, 8, 8}},
      {"an infinite step", inf, {2, 2, 8, 8}},
  };
  for (const Case& c : cases) {
    const std::string s = Page("", TiledList(c.sx, 10, c.reach), kIdentity, 100, 50, 0.001);
    // A fill that cannot be made leaves nothing to draw.
    EXPECT_EQ(Count(s, "<path"), 0u) << c.name;
    EXPECT_EQ(Count(s, "<pattern"), 0u) << c.name;
  }
}

TEST(Patterns, OnePatternPerElementMatrix) {
  display::List l = TiledList(10, 10, {2, 2, 8, 8});
  l.items.push_back(l.items[0]);
  // A stroke under a skew keeps its user space, so it needs a pattern laid out in it.
  display::Item stroke = l.items[0];
  stroke.kind = Kind::kStroke;
  stroke.stroke.tile = 1;
  stroke.ctm = l.AddMatrix({1, 0, 0.5, 1, 0, 0});
  stroke.pen = l.AddPen({});
  l.items.push_back(stroke);
  const std::string s = Page("", l, kIdentity, 100, 50, 0.001);
  EXPECT_EQ(Count(s, "fill=\"url(#p0)\""), 2u);
  EXPECT_EQ(Count(s, "stroke=\"url(#p1)\""), 1u);
  EXPECT_EQ(Count(s, "<pattern"), 2u);
}

TEST(Patterns, GlyphsInsideCellsOfGlyphs) {
  // A glyph painted with a tile whose cell holds glyphs of the same source: writing the cell
  // inside the outer glyph's shape leaves the outer outline whole.
  struct Square : display::GlyphSource {
    geom::Path Outline(int64_t) const override {
      geom::Path p;
      p.verbs = {display::Verb::kMove, display::Verb::kLine, display::Verb::kLine,
                 display::Verb::kClose};
      p.pts = {{0, 0}, {1, 0}, {1, 1}};
      return p;
    }
  };
  auto source = std::make_shared<Square>();
  auto content = std::make_shared<display::List>();
  display::Item inner{.kind = Kind::kGlyph,
                      .ctm = content->AddMatrix(kIdentity),
                      .font = content->AddFont(source),
                      .text = content->AddMatrix({2, 0, 0, 2, 0, 0}),
                      .fill_glyph = true};
  content->items.push_back(inner);
  display::List l;
  l.tiles.push_back({.content = content,
                     .step = {4, 4},
                     .bbox = {0, 0, 4, 4},
                     .reach = {0.5, 0.5, 3, 3},
                     .matrix = kIdentity,
                     .colored = true});
  display::Item outer{.kind = Kind::kGlyph,
                      .ctm = l.AddMatrix(kIdentity),
                      .font = l.AddFont(source),
                      .text = l.AddMatrix({50, 0, 0, 50, 0, 0}),
                      .fill_glyph = true};
  outer.fill.tile = 1;
  l.items.push_back(outer);
  const std::string s = Page("", l, kIdentity, 100, 100, 0.001);
  EXPECT_THAT(s, HasSubstr("<path d=\"M0 0 2 0 2 2Z\"/></pattern><path d=\"M0 0 50 0 50 50Z\" "
                           "fill=\"url(#p0)\"/>"));
}

}  // namespace
}  // namespace tavry::pdfrender::svg
