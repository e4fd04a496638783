#include <gtest/gtest.h>

#include <string>

#include "pdfrender/font/font_test_util.h"
#include "pdfrender/font/subst/face.h"
#include "pdfrender/font/subst_program.h"

namespace tavry::pdfrender::font {
namespace {

using testing::LoadOrDie;
using testing::MakeFontFile;

std::shared_ptr<const Font> Load(const std::string& dict, const std::string& descriptor = "") {
  std::map<uint32_t, std::string> extra;
  std::string d = dict;
  if (!descriptor.empty()) {
    d.insert(d.size() - 2, " /FontDescriptor 4 0 R");
    extra[4] = descriptor;
  }
  return LoadOrDie(MakeFontFile(d, extra));
}

const char kComplete[] = "/ItalicAngle 0 /Ascent 700 /CapHeight 700 /Descent -200";

TEST(Substitute, BaseEncodingsAndDifferences) {
  struct Case {
    std::string dict, descriptor;
    int code;
    std::string name;
  } cases[] = {
      // No descriptor, no /Encoding: flags 32 and StandardEncoding.
      {"<< /Subtype /Type1 /BaseFont /Helvetica >>", "", 0x27, "quoteright"},
      // A symbolic font named by no standard name reads WinAnsiEncoding.
      {"<< /Subtype /Type1 /BaseFont /Foo >>", "<< /Flags 4 >>", 0x27, "quotesingle"},
      {"<< /Subtype /Type1 /BaseFont /Symbol >>", "<< >>", 'a', "alpha"},
      {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>", "<< >>", 'a', "a"},
      {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>", "<< /Flags 4 >>", 'a',
       "alpha"},
      {"<< /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [65 /A /B 300 /C 66 /D] >> "
       ">>",
       "", 66, "D"},
      {"<< /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [65 /A /B 300 /C 66 /D] >> "
       ">>",
       "", 67, "C"},
      {"<< /Subtype /Type1 /BaseFont /Foo /Encoding /MacExpertEncoding >>", "", 0x80, "Euro"},
      // Inside an encoding dictionary MacExpertEncoding stands for itself with a CFF face.
      {"<< /Subtype /Type1 /BaseFont /Symbol /Encoding << /BaseEncoding /MacExpertEncoding >> >>",
       "<< /Flags 4 >>", 'a', "alpha"},
      {"<< /Subtype /TrueType /BaseFont /Foo /Encoding << /BaseEncoding /MacExpertEncoding >> >>",
       "<< /Flags 32 >>", 0x80, "Euro"},
  };
  for (const Case& c : cases) {
    auto font = Load(c.dict, c.descriptor);
    EXPECT_EQ(font->GlyphName(c.code), c.name) << c.dict << " " << c.descriptor;
    EXPECT_TRUE(font->subst_result);
    EXPECT_FALSE(font->err);
  }
}

TEST(Substitute, WeightAngleAndPitchReachTheMapper) {
  struct Case {
    std::string descriptor, widths;
    int weight, angle;
    subst::Face face;
  } cases[] = {
      {std::string("<< ") + kComplete + " /StemV 120 >>", "", 600, 0, subst::kSans},
      {std::string("<< ") + kComplete + " /StemV 150 >>", "", 740, 0, subst::kSans},
      // 200 gives 940, above 900, so 400.
      {std::string("<< ") + kComplete + " /StemV 200 >>", "", 400, 0, subst::kSans},
      {std::string("<< ") + kComplete + " /StemV 250 >>", "", 400, 0, subst::kSans},
      {"<< /ItalicAngle -12 /Ascent 700 /CapHeight 700 /Descent -200 /StemV 80 >>", "", 400, -12,
       subst::kSans},
      // Truncated toward zero: no slant and no italic flag.
      {"<< /ItalicAngle -0.5 /Ascent 700 /CapHeight 700 /Descent -200 /StemV 80 >>", "", 400, 0,
       subst::kSans},
      // Without every metric key the weight and angle are not used.
      {"<< /ItalicAngle -12 /StemV 200 >>", "", 400, 0, subst::kSans},
      // Equal widths, zeros aside, make the font fixed pitch.
      {"<< /Flags 32 >>", "/FirstChar 32 /Widths [600 0 600 600]", 0, 0, subst::kMono},
  };
  for (const Case& c : cases) {
    auto font = Load("<< /Subtype /Type1 /BaseFont /Verdana " + c.widths + " >>", c.descriptor);
    ASSERT_TRUE(font->subst_result) << c.descriptor;
    EXPECT_EQ(font->subst_result->face, c.face) << c.descriptor;
    EXPECT_EQ(font->subst_result->weight, c.weight) << c.descriptor;
    EXPECT_EQ(font->subst_result->italic_angle, c.angle) << c.descriptor;
  }
  // A synthesized face draws on the 4096 grid.
  auto bold = Load("<< /Subtype /Type1 /BaseFont /Verdana >>",
                   std::string("<< ") + kComplete + " /StemV 150 >>");
  EXPECT_EQ(bold->Units(), std::make_pair(4096, true));
  EXPECT_FALSE(bold->Outline(bold->GID('A')).pts.empty());
}

TEST(Substitute, DeclaredWidths) {
  struct Case {
    std::string keys;
    int code;
    int64_t want;
  } cases[] = {
      {"/FirstChar 32 /LastChar 0 /Widths [1 2 3 4 5 6 7 8 9 10]", 41, 10},
      {"/FirstChar 32 /LastChar 35 /Widths [1 2 3 4 5 6 7 8 9 10]", 36, 0},
      {"/FirstChar 32 /LastChar 35 /Widths [1 2 3 4 5 6 7 8 9 10]", 35, 4},
      {"/FirstChar 300 /Widths [1 2 3]", 44, 0},
  };
  for (const Case& c : cases) {
    auto font = Load("<< /Subtype /Type1 /BaseFont /Foo " + c.keys + " >>");
    EXPECT_EQ(font->CharWidth(c.code), c.want) << c.keys;
  }
  // Without /Widths the substitute face measures: Helvetica's widths.
  auto helvetica = Load("<< /Subtype /Type1 /BaseFont /Helvetica >>");
  EXPECT_EQ(helvetica->CharWidth(' '), 278);
  EXPECT_EQ(helvetica->CharWidth('A'), 667);
  EXPECT_EQ(Load("<< /Subtype /Type1 /BaseFont /Times-Roman >>")->CharWidth('a'), 444);
  EXPECT_EQ(Load("<< /Subtype /Type1 /BaseFont /Courier-Oblique >>")->CharWidth('W'), 600);
}

TEST(Substitute, TrueTypeGlyphMapping) {
  // A symbolic TrueType font whose names find nothing draws glyph id = code.
  std::string junk = "[0";
  for (int c = 0; c < 256; ++c) junk += " /nothing" + std::to_string(c);
  auto symbolic =
      Load("<< /Subtype /TrueType /BaseFont /Foo /Encoding << /Differences " + junk + "] >> >>",
           "<< /Flags 4 >>");
  EXPECT_EQ(symbolic->GID(66), 66);
  // Named: a name neither the cmap nor the face knows is left to the ToUnicode text.
  const std::string named = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /foo] >>";
  auto with_map = LoadOrDie(MakeFontFile(
      "<< /Subtype /TrueType /BaseFont /Foo " + named +
          " /ToUnicode 5 0 R /FontDescriptor 4 0 R >>",
      {{4, "<< /Flags 32 >>"}, {5, testing::Stream("", "1 beginbfchar <41> <0416> endbfchar")}}));
  const truetype::Font* sans = subst::TrueTypeFace(subst::kSans);
  EXPECT_EQ(with_map->GID('A'), sans->Find(3, 1)->Lookup(0x416));
  // Without the key it stays 0 and is drawn from the fallback face, by the code as text.
  auto without = Load("<< /Subtype /TrueType /BaseFont /Foo " + named + " >>", "<< /Flags 32 >>");
  EXPECT_EQ(without->GID('A'), 0);
  ASSERT_NE(without->fallback, nullptr);
  auto [g, found] = without->Glyph('A');
  ASSERT_TRUE(found);
  const int n = without->prog->NumGlyphs();
  EXPECT_EQ(g, n + sans->Find(3, 1)->Lookup('A'));
  EXPECT_EQ(without->Outline(g).pts, without->fallback->Outline(g - n).pts);
}

TEST(Substitute, AllCapAndSymbolFaces) {
  auto caps = Load("<< /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /Widths [700] >>",
                   "<< /Flags 65568 >>");
  EXPECT_EQ(caps->GID('a'), caps->GID('A'));
  EXPECT_EQ(caps->CharWidth('a'), 700);
  EXPECT_NE(caps->GID('b'), caps->GID('B') == 0 ? -5 : caps->GID('b') + 1);
  EXPECT_EQ(caps->GID('b'), caps->GID('B'));

  auto symbol = Load("<< /Subtype /Type1 /BaseFont /Symbol >>");
  EXPECT_TRUE(symbol->subst_result->Symbolic());
  EXPECT_NE(dynamic_cast<const CffProgram*>(symbol->prog.get()), nullptr);
  EXPECT_FALSE(symbol->Outline(symbol->GID('a')).pts.empty());
  EXPECT_EQ(symbol->CharWidth('a'), 631);  // alpha in Symbol
  auto dingbats = Load("<< /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  EXPECT_EQ(dingbats->GlyphName(0x21), "a1");
  EXPECT_EQ(dingbats->CharWidth(0x21), 974);
}

TEST(Substitute, GlyphMatrixFitsTheWidths) {
  // "Times" finds the Times New Roman face by its name, which it does not begin with: fitted.
  struct Case {
    int width;
    geom::Matrix want;
    bool fitted;
  } cases[] = {
      {1000, {1, 0, 0, 1, static_cast<float>(1000 - 722) / 2000, 0}, true},
      {361, {static_cast<float>(361) / 722, 0, 0, 1, 0, 0}, true},
      {723, {1, 0, 0, 1, 0, 0}, false},
      {722, {1, 0, 0, 1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    auto font = Load("<< /Subtype /Type1 /BaseFont /Times /FirstChar 65 /Widths [" +
                     std::to_string(c.width) + "] >>");
    ASSERT_EQ(font->subst_result->family, "Times New Roman");
    EXPECT_TRUE(font->spacing);
    auto [m, fitted] = font->GlyphMatrix('A');
    EXPECT_EQ(fitted, c.fitted) << c.width;
    EXPECT_EQ(m, c.want) << c.width;
  }
  // Standard names and generic faces keep their glyphs as they are.
  auto helvetica = Load("<< /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /Widths [900] >>");
  EXPECT_FALSE(helvetica->spacing);
  EXPECT_FALSE(helvetica->GlyphMatrix('A').second);
}

// The standard fonts may come without /Widths; they advance by the published metrics their
// built-in faces carry, while a /Widths entry still wins.
TEST(NonEmbedded, WithoutWidthsAdvancesByTheFace) {
  auto times = Load("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  EXPECT_NEAR(times->Width(' '), 0.25, 1e-3);
  EXPECT_NEAR(times->Width('A'), 0.722, 1e-3);
  EXPECT_NEAR(times->Width('a'), 0.444, 1e-3);
  auto given = Load(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 65 /LastChar 65 "
      "/Widths [500] >>");
  EXPECT_DOUBLE_EQ(given->Width('A'), 0.5);
  EXPECT_DOUBLE_EQ(given->Width('a'), 0);
}

}  // namespace
}  // namespace tavry::pdfrender::font
