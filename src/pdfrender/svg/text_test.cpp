/*
 * Draws small glyph lists through Page and checks the SVG that comes back: which glyphs share a
 * text element, which font family they get and which become paths. TextPage builds the list, with
 * Squares as a source that can go into a font and Plain as one that cannot. Positions are given
 * with y up and expected with y down, so kFlip turns 53 into 47.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/crypto.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pdfrender::svg {
namespace {

using display::Kind;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Default user space of a 100 by 100 page to SVG coordinates.
constexpr geom::Matrix kFlip{1, 0, 0, -1, 0, 100};

// Glyph 32 is a space; every other glyph a unit square.
struct Squares : display::GlyphSource {
  // The box is 0.5 wide and 0.7 high in units of the font size, so at size 4 the path is 2 by 2.8.
  geom::Path Outline(int64_t gid) const override {
    geom::Path p;
    if (gid == 32) return p;
    p.verbs = {display::Verb::kMove, display::Verb::kLine, display::Verb::kLine,
               display::Verb::kLine, display::Verb::kClose};
    p.pts = {{0, 0}, {0.5, 0}, {0.5, 0.7}, {0, 0.7}};
    return p;
  }
  // Having a value here lets TextFont go on to the atlas; Plain returns none to force paths.
  std::optional<std::pair<int, bool>> AtlasUnits() const override { return std::pair(1000, false); }
};

// Outlines only: it cannot serve page fonts.
struct Plain : Squares {
  std::optional<std::pair<int, bool>> AtlasUnits() const override { return std::nullopt; }
};

struct TextPage {
  display::List l;
  // Two equal but distinct sources, so that one page can use two fonts.
  std::shared_ptr<const display::GlyphSource> a = std::make_shared<Squares>();
  std::shared_ptr<const display::GlyphSource> b = std::make_shared<Squares>();

  // A glyph of size 10 at (x, y) in default user space.
  display::Item& Glyph(int32_t gid, double x, double y,
                       const std::shared_ptr<const display::GlyphSource>* src = nullptr,
                       const geom::Matrix& turn = kIdentity) {
    // The text matrix scales by 10, then turns, then moves, so x and y are neither scaled nor
    // turned.
    display::Item it{
        .kind = Kind::kGlyph,
        .ctm = l.AddMatrix(kIdentity),
        .font = l.AddFont(src ? *src : a),
        .gid = gid,
        .text = l.AddMatrix(geom::Mul({10, 0, 0, 10, 0, 0}, geom::Mul(turn, {1, 0, 0, 1, x, y}))),
        .fill_glyph = true};
    l.items.push_back(it);
    // The reference points into l.items, and the next call may move that storage, so an item has
    // to be changed before another is added.
    return l.items.back();
  }
  std::string Svg(bool outlines = false) const {
    return Page("", l, kFlip, 100, 100, 0.001, outlines, nullptr);
  }
};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// Glyph 32 leaves no trace in the x list or in the characters; glyphs 1 and 2 are carried by
// U+E001 and U+E002.
TEST(TextRuns, OneLineOneElement) {
  TextPage p;
  p.Glyph(1, 10, 50);
  p.Glyph(32, 15, 50);  // a space: nothing drawn, the run goes on
  p.Glyph(2, 20, 50);
  const std::string s = p.Svg();
  EXPECT_THAT(s, HasSubstr("<style>@font-face{font-family:f0;src:url(data:font/woff;base64,"));
  EXPECT_THAT(s, HasSubstr(")}</style><text font-family=\"f0\" font-size=\"10\" x=\"10 20\" "
                           "y=\"50\">\xee\x80\x81\xee\x80\x82</text>"));
  // The font is a WOFF of the page's two glyphs.
  const size_t at = s.find("base64,") + 7;
  // The data starts just past the seven characters searched for and runs to the closing
  // parenthesis.
  auto woff = base::FromBase64(s.substr(at, s.find(')', at) - at));
  ASSERT_TRUE(woff);
  // The WOFF signature, followed by the flavour OTTO that marks CFF outlines.
  EXPECT_EQ(std::string(woff->begin(), woff->begin() + 8), "wOFFOTTO");

  const std::string paths = p.Svg(true);
  EXPECT_THAT(paths, Not(HasSubstr("<style")));
  EXPECT_THAT(paths, Not(HasSubstr("<text")));
  // Three glyphs give two paths, as the space has no outline.
  EXPECT_EQ(Count(paths, "<path"), 2u);
}

// A shard holds 6400 glyphs, the size of the private use area U+E000 to U+F8FF. Glyph 6399 gets
// the last character, and 6400 starts again at U+E000 in a new family. Glyphs 5 and 6405 share
// U+E005 and are told apart by family alone.
TEST(TextRuns, ShardsAndFamilies) {
  TextPage p;
  p.Glyph(6399, 10, 50, &p.b);
  p.Glyph(6400, 20, 50, &p.b);
  p.Glyph(5, 30, 50);
  p.Glyph(6405, 40, 50);
  const std::string s = p.Svg();
  // Families in the order the shards first appear, whatever the fonts' indexes.
  EXPECT_THAT(s, HasSubstr("<text font-family=\"f0\" font-size=\"10\" x=\"10\" "
                           "y=\"50\">\xef\xa3\xbf</text>"));
  EXPECT_THAT(s, HasSubstr("<text font-family=\"f1\" font-size=\"10\" x=\"20\" "
                           "y=\"50\">\xee\x80\x80</text>"));
  EXPECT_THAT(s, HasSubstr("<text font-family=\"f2\" font-size=\"10\" x=\"30\" "
                           "y=\"50\">\xee\x80\x85</text>"));
  EXPECT_THAT(s, HasSubstr("<text font-family=\"f3\" font-size=\"10\" x=\"40\" "
                           "y=\"50\">\xee\x80\x85</text>"));
  EXPECT_EQ(Count(s, "@font-face"), 4u);
}

// Expected as text are glyph 1, glyph 2, glyphs 3 and 4 together, and glyph 6. Glyphs 5, 7 and 8
// become paths.
TEST(TextRuns, WhatBreaksARunAndWhatIsAPath) {
  TextPage p;
  p.Glyph(1, 10, 50);
  p.Glyph(2, 20, 50).fill.color = {1, 0, 0};
  p.Glyph(3, 30, 50).fill = {.color = {1, 0, 0}, .alpha = 0.5, .shade = 0, .tile = 0};
  p.Glyph(4, 40, 53).fill = {.color = {1, 0, 0}, .alpha = 0.5, .shade = 0, .tile = 0};
  display::Item& stroked = p.Glyph(5, 50, 50);
  stroked.stroke_glyph = true;
  stroked.pen = p.l.AddPen({});
  // To TextFont, mask 0 means no mask, so this glyph stays text.
  p.Glyph(6, 60, 50).mask = 0;
  p.Glyph(7, 70, 50).blend = display::Blend::kMultiply;
  const std::shared_ptr<const display::GlyphSource> plain = std::make_shared<Plain>();
  p.Glyph(8, 80, 50, &plain);
  const std::string s = p.Svg();
  EXPECT_THAT(s, HasSubstr("<text font-family=\"f0\" font-size=\"10\" x=\"10\" y=\"50\">"));
  EXPECT_THAT(s, HasSubstr("<text font-family=\"f0\" font-size=\"10\" fill=\"#f00\" x=\"20\" "
                           "y=\"50\">"));
  // The same colour at another alpha, and a glyph raised off the baseline, in one run.
  EXPECT_THAT(s, HasSubstr("fill=\"#f00\" fill-opacity=\".5\" x=\"30 40\" y=\"50 47\">"));
  EXPECT_EQ(Count(s, "<text"), 4u);  // the glyph after the stroke starts a run of its own
  EXPECT_EQ(Count(s, "<path"), 3u);  // stroked, blended, and from a source without units
}

TEST(TextRuns, TurnedText) {
  TextPage p;
  // The quarter turn gives mm = {0, -10, -10, 0, 10, 50}, so the size is 10 and t is {0, -1, 1,
  // 0}. Under t a point (x, y) lands at (y, -x), so the origin (10, 50) needs x = -50 and y = 10.
  p.Glyph(1, 10, 50, nullptr, {0, 1, -1, 0, 0, 0});
  EXPECT_THAT(p.Svg(), HasSubstr("transform=\"matrix(0 -1 1 0 0 0)\" x=\"-50\" y=\"10\">"));
}

// Glyphs are paths both inside a pattern's content and where a pattern fills them. The plain glyph
// 2 shows that the rest of the page still uses text.
TEST(TextRuns, GlyphsInPatternsArePaths) {
  TextPage p;
  auto content = std::make_shared<display::List>();
  display::Item inner{.kind = Kind::kGlyph,
                      .ctm = content->AddMatrix(kIdentity),
                      .font = content->AddFont(p.a),
                      .gid = 1,
                      .text = content->AddMatrix({4, 0, 0, 4, 0, 0}),
                      .fill_glyph = true};
  content->items.push_back(inner);
  p.l.tiles.push_back({.content = content,
                       .step = {5, 5},
                       .bbox = {0, 0, 5, 5},
                       .reach = {0.5, 0.5, 3, 3},
                       .matrix = kIdentity,
                       .colored = true});
  // Tiles are numbered from 1, as 0 means no tile; 1 is the entry pushed above, written as p0.
  p.Glyph(1, 10, 50).fill.tile = 1;
  p.Glyph(2, 20, 50);
  const std::string s = p.Svg();
  EXPECT_THAT(s, HasSubstr("<pattern id=\"p0\""));
  EXPECT_THAT(s, HasSubstr("<path d=\"M0 0 2 0 2 2.8 0 2.8Z\"/></pattern><path"));
  EXPECT_EQ(Count(s, "<text"), 1u);
}

}  // namespace
}  // namespace tavry::pdfrender::svg
