/*
 * Tests Type 3 fonts loaded from small generated files, and the scan and rounding helpers
 * directly. Each case pairs a font matrix with one procedure and checks the width, box, colour
 * flag and decoded data that come out of it. The second test drives the scan past its limit on
 * saved states and rounds values at and beyond the edges.
 */
#include "pdfrender/font/type3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pdfrender/font/font.h"
#include "pdfrender/font/font_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using testing::Stream;

// Glyphs are read from the file on first use, so the file is kept beside the font.
struct Loaded {
  testing::FontFile file;
  std::shared_ptr<const Font> font;
  const Font* operator->() const { return font.get(); }
};

// /a and /b share procedure 5, but /Widths covers only code 97. So 'a' has the width 250 from the
// dictionary, while 'b' has to take its width from the procedure.
Loaded Type3Font(const std::string& matrix, const std::string& procedure) {
  Loaded out{testing::MakeFontFile(
                 "<< /Subtype /Type3 " + matrix +
                     " /FirstChar 97 /Widths [250] /Encoding << /Differences [97 /a /b] >> "
                     "/CharProcs << /a 5 0 R /b 5 0 R >> /Resources << /Font << >> >> >>",
                 {{5, Stream("", procedure)}}),
             nullptr};
  out.font = testing::LoadOrDie(out.file);
  return out;
}

TEST(Type3, WidthsAndBoxesFromTheProcedure) {
  // Boxes read left, top, right, bottom. The first case's d1 box wins over the 10 by 10 rectangle
  // it paints, and the curve's top of 750 is that of a control point, which the curve itself does
  // not reach.
  struct Case {
    std::string matrix, procedure;
    int64_t width_b;
    Box box;
    bool colored;
  } cases[] = {
      {"/FontMatrix [0.001 0 0 0.001 0 0]",
       "500 0 0 0 400 700 d1 0 0 10 10 re f",
       500,
       {0, 700, 400, 0},
       false},
      {"/FontMatrix [0.001 0 0 0.001 0 0]",
       "600 0 d0 10 w 0 0 m 100 0 l S",
       600,
       {-10, 10, 110, -10},
       true},
      {"/FontMatrix [0.001 0 0 0.001 0 0]",
       "600 0 d0 1 0 0 1 5 5 cm /Im Do",
       600,
       {5, 6, 6, 5},
       true},
      {"", "0.6 0 d0 0 0 m 0.5 0.25 l 0.5 0.5 0.75 0.75 1 0 c f", 600, {0, 750, 1000, 0}, true},
      {"", "0.5 0 d0 0 w 0 0 m 1 0 l S", 500, {-500, 500, 1500, -500}, true},
      {"/FontMatrix [0.001 0 0 0.001 0 0]", "500 0 d0 0 0 m n", 500, {0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    auto font = Type3Font(c.matrix, c.procedure);
    ASSERT_TRUE(font->Type3());
    EXPECT_EQ(font->CharWidth('b'), c.width_b) << c.procedure;
    EXPECT_EQ(font->CharBBox('b'), c.box) << c.procedure;
    auto g = font->Type3GlyphOf('b');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->colored, c.colored);
    EXPECT_EQ(g->data, c.procedure);
  }
  auto font = Type3Font("/FontMatrix [0.001 0 0 0.001 0 0]", "500 0 d0");
  EXPECT_EQ(font->CharWidth('a'), 250);  // /Widths first
  EXPECT_DOUBLE_EQ(font->Width('a'), 0.25);
  // /Differences names only codes 97 and 98, so 'c' has neither a name nor a glyph.
  EXPECT_EQ(font->Type3GlyphOf('c'), nullptr);
  EXPECT_EQ(font->CharWidth('c'), 0);
  EXPECT_EQ(font->GlyphName('b'), "b");
  EXPECT_EQ(font->GlyphName('A'), "");  // no standard encoding is assumed
  EXPECT_NE(font->Type3Resources(), nullptr);
  EXPECT_EQ(font->Type3Matrix(), (geom::Matrix{0.001, 0, 0, 0.001, 0, 0}));
}

TEST(Type3, ScanBoundsAndRounding) {
  // Saved states beyond the bound are not pushed, so the Q that follows restores the last one.
  std::string deep;
  // 300 doublings overflow float, and infinity times 0 then puts NaN in the matrix; the box must
  // not pick it up.
  for (int i = 0; i < 300; ++i) deep += "q 2 0 0 2 0 0 cm ";
  EXPECT_FALSE(std::isnan(ScanType3(deep + "0 0 1 1 re f").x1));
  EXPECT_EQ(RoundF(2.5f), 3);
  EXPECT_EQ(RoundF(-2.5f), -3);
  EXPECT_EQ(RoundF(std::nanf("")), 0);
  EXPECT_EQ(RoundF(1e20f), 2147483647);
  EXPECT_EQ(RoundF(-1e20f), -2147483648LL);
}

}  // namespace
}  // namespace tavry::pdfrender::font
