/*
 * Checks widths, boxes and Unicode text of fonts loaded from small PDF files built in memory. Most
 * cases vary a few dictionary keys and read the outcome through the Font methods, so loading and
 * lookup are tested together. The expected numbers follow from the glyph and metrics in
 * TrueTypeObjects and from the truncating scale to thousandths. The last test works on the
 * predefined CMaps directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/font/font.h"
#include "pdfrender/font/font_test_util.h"
#include "pdfrender/font/truetype/sfnt_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using testing::CmapTable;
using testing::LoadOrDie;
using testing::MakeFontFile;
using testing::Stream;

// A TrueType font whose code 0x41 is glyph 1, drawn over (100, -10) to (500, 700) at 2048 units
// per em with advance 1229.
std::map<uint32_t, std::string> TrueTypeObjects() {
  // Object 4 is the descriptor and object 5 its font file. The font dictionaries in the tests name
  // 4 0 R, so these numbers must stay.
  auto glyph = testing::SimpleGlyph({{{100, -10}, {500, -10}, {500, 700}, {100, 700}}});
  return {
      {4, "<< /Flags 32 /FontFile2 5 0 R >>"},
      {5, Stream("", testing::TrueTypeBytes(3, CmapTable(3, 1, {{0x41, 1}}), 2048, 1229, glyph))}};
}

TEST(TextInfo, SimpleWidthsAreDeclaredOrMeasured) {
  // Without Widths the program is measured, and code 300, taken as code 0, has the same advance.
  // In the second case the blanks add no entries, so the array holds one width for code 32; the
  // others get 0 and not the measured 600.
  struct Case {
    std::string keys;
    std::map<uint32_t, int64_t> want;
  } cases[] = {
      {"", {{0x41, 600}, {300, 600}}},  // 1000 · 1229 + 1024 over 2048, truncated
      {"/FirstChar 32 /LastChar 126 /Widths [250 " + std::string(94 * 4, ' ') + "]",
       {{0x20, 250}, {0x41, 0}, {200, 0}}},
  };
  for (const Case& c : cases) {
    auto font = LoadOrDie(MakeFontFile(
        "<< /Subtype /TrueType /FontDescriptor 4 0 R " + c.keys + " >>", TrueTypeObjects()));
    for (const auto& [code, w] : c.want) EXPECT_EQ(font->CharWidth(code), w) << c.keys << code;
  }
  // Without LastChar the array's length sets the end, so 65 is the only covered code. The rest,
  // including 300 taken as code 0, get MissingWidth.
  auto missing = LoadOrDie(
      MakeFontFile("<< /Subtype /Type1 /FirstChar 65 /Widths [700.9] /FontDescriptor 4 0 R >>",
                   {{4, "<< /MissingWidth 250 >>"}}));
  EXPECT_EQ(missing->CharWidth(0x41), 700);
  EXPECT_EQ(missing->CharWidth(0x42), 250);
  EXPECT_EQ(missing->CharWidth(300), 250);
}

TEST(TextInfo, BoxesRoundOutwardAndGrowForCompositeFonts) {
  auto simple =
      LoadOrDie(MakeFontFile("<< /Subtype /TrueType /FontDescriptor 4 0 R >>", TrueTypeObjects()));
  // Left (100000 + 1024) / 2048 = 49.3, top 342.3, right 244.6 and bottom -4.4, each truncated
  // toward zero.
  EXPECT_EQ(simple->CharBBox(0x41), (Box{49, 342, 244, -4}));
  EXPECT_EQ(simple->CharBBox(0x42), Box{});  // glyph 0 has no points

  auto objects = TrueTypeObjects();
  objects[6] = "<< /Subtype /CIDFontType2 /FontDescriptor 4 0 R >>";
  auto composite = LoadOrDie(MakeFontFile(
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [6 0 R] >>", objects));
  // Identity-H makes code 1 glyph 1, the same outline as above. Only the top differs, by 342 / 64
  // = 5.
  EXPECT_EQ(composite->CharBBox(1), (Box{49, 347, 244, -4}));
  // The substitute face's A, in thousandths: Helvetica's box within a unit or two.
  Box sans = LoadOrDie(MakeFontFile("<< /Subtype /Type1 >>"))->CharBBox('A');
  EXPECT_NEAR(sans.right, 665, 3);
  EXPECT_NEAR(sans.top, 688, 3);
}

TEST(TextInfo, CompositeWidthsTruncateDW) {
  // The W array covers CID 1 alone, so code 2 shows the default: 1000 without a DW key, else the
  // key's whole part. 500.5 is truncated in the same way.
  struct Case {
    std::string dw;
    int64_t want;
  } cases[] = {{"", 1000}, {"/DW 800.7", 800}, {"/DW 300", 300}};
  for (const Case& c : cases) {
    auto font =
        LoadOrDie(MakeFontFile("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< " +
                               c.dw + " /W [1 [500.5]] >>] >>"));
    EXPECT_EQ(font->CharWidth(2), c.want) << c.dw;
    EXPECT_EQ(font->CharWidth(1), 500);
  }
}

TEST(TextInfo, UnicodePrefersTheToUnicodeMap) {
  // Code 0x44 is left out on purpose to reach the fallback. The text for 0x45 begins with a low
  // surrogate that has no partner, which must turn into U+FFFD without losing the A after it.
  auto objects = std::map<uint32_t, std::string>{
      {5, Stream("", "3 beginbfchar <41> <0042> <43> <D83D DE00> <45> <DE00 0041> endbfchar")}};
  auto simple = LoadOrDie(MakeFontFile("<< /Subtype /Type1 /ToUnicode 5 0 R >>", objects));
  EXPECT_EQ(simple->Unicode('A'), U"B");
  EXPECT_EQ(simple->Unicode('C'), U"\U0001F600");  // one character, not two surrogate halves
  EXPECT_EQ(simple->Unicode('E'), U"\uFFFDA");
  EXPECT_EQ(simple->Unicode('D'), U"D");  // the glyph name's text
  // Reverse lookup tries the map first, then the texts from glyph names, and ends with 0xFFFFFFFF
  // when neither has the character.
  EXPECT_EQ(simple->CharCodeFromUnicode('B'), uint32_t{'A'});
  EXPECT_EQ(simple->CharCodeFromUnicode('D'), uint32_t{'D'});
  EXPECT_EQ(simple->CharCodeFromUnicode(0x4E00), 0xFFFFFFFFu);

  auto empty =
      LoadOrDie(MakeFontFile("<< /Subtype /Type1 /ToUnicode 5 0 R >>", {{5, Stream("", "")}}));
  // A stream without bytes must count as no map at all.
  EXPECT_EQ(empty->ti.to_uni, nullptr);

  // With Identity-H the code is the CID, so the ordering decides its text: under UCS 0x4E00 stands
  // for itself, under Japan1 CID 1 is the blank. An empty result means that no text is known.
  struct Case {
    std::string encoding, ordering;
    uint32_t code;
    std::u32string want;
  } cases[] = {
      {"/Identity-H", "/UCS", 0x4E00, U"\u4E00"}, {"/Identity-H", "(Japan1)", 0x4E00, U""},
      {"/UniJIS-UCS2-H", "(Japan1)", 0x41, U"A"}, {"/90ms-RKSJ-H", "(Japan1)", 0x41, U"A"},
      {"/GBK2K-EUC-H", "(GB1)", 0x41, U""},       {"/Identity-H", "(Japan1)", 0x0001, U" "},
  };
  for (const Case& c : cases) {
    auto font = LoadOrDie(MakeFontFile("<< /Subtype /Type0 /Encoding " + c.encoding +
                                       " /DescendantFonts [<< /CIDSystemInfo << /Ordering " +
                                       c.ordering + " >> >>] >>"));
    EXPECT_EQ(font->Unicode(c.code), c.want) << c.encoding << c.ordering;
    // Composite fonts report a missing character as 0, unlike the simple font above.
    EXPECT_EQ(font->CharCodeFromUnicode(0x4E01), 0u);
  }
}

TEST(TextInfo, PredefinedCMapsSplitByLeadBytes) {
  auto m = CMap::Predefined("90ms-RKSJ-H");
  // 0x41 is a whole code by itself, so the second byte is left for the next call.
  EXPECT_EQ(m->Next("\x41\x42"), std::make_pair(uint32_t{0x41}, 1));
  EXPECT_EQ(m->Next("\x82\xA0"), std::make_pair(uint32_t{0x82A0}, 2));
  // A lead byte at the end of the text takes zero as its second byte but consumes only the one
  // byte there is.
  EXPECT_EQ(m->Next("\x82"), std::make_pair(uint32_t{0x8200}, 1));
  EXPECT_FALSE(m->vertical());
  // The explicit length is needed, since a plain literal would end at its leading zero byte.
  EXPECT_EQ(CMap::Predefined("UniJIS-UCS2-H")->Next(std::string_view("\x00\x41", 2)),
            std::make_pair(uint32_t{0x41}, 2));
}

}  // namespace
}  // namespace tavry::pdfrender::font
