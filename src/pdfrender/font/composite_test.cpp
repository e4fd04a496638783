/*
 * Checks the reading of /W arrays and the loading of composite fonts, using small PDF files built
 * in memory. The ReadW tests pass an array straight to the reader and look up single CIDs. The
 * others load a whole Type 0 font through LoadOrDie and then ask it for codes, widths and glyphs,
 * which shows how the CMap, /W, /DW and /CIDToGIDMap act together. Problems are expected in the
 * font's err, not as a failed load.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "pdfrender/font/font.h"
#include "pdfrender/font/font_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using testing::LoadOrDie;
using testing::MakeFontFile;
using testing::Stream;

// In a list, /x sets nothing but keeps its place, so 600 still goes to CID 3; as the width of a
// range it reads as 0. A range may span a difference of 65536 and is cut off at CID 65535, while 0
// to 70000 is dropped whole. A reversed range is skipped as three elements, so the entry after it
// is still read. With a start of -2, the third width lands on CID 0.
TEST(ReadW, ListsAndRanges) {
  struct Case {
    std::string w;
    std::map<int64_t, std::optional<double>> want;  // nullopt: no width
  } cases[] = {
      {"[1 [500 600] 10 20 700]", {{1, 500}, {2, 600}, {3, {}}, {10, 700}, {20, 700}, {21, {}}}},
      {"[1 [500 /x 600]]", {{1, 500}, {2, {}}, {3, 600}}},
      {"[5 3 700 8 [1]]", {{3, {}}, {5, {}}, {8, 1}}},
      {"[0 70000 500]", {{0, {}}, {65535, {}}}},
      {"[0 65536 500]", {{0, 500}, {65535, 500}}},
      {"[1 5 /x]", {{1, 0}, {5, 0}}},
      {"[/x 1 [500]]", {{1, {}}}},
      {"[1 [500] 7]", {{1, 500}, {7, {}}}},
      {"[-2 [1 2 3] 65534 [4 5 6]]", {{0, 3}, {65534, 4}, {65535, 5}}},
      {"[-9223372036854775807 9223372036854775807 5 3 [9]]", {{0, {}}, {3, 9}}},
  };
  for (const Case& c : cases) {
    auto file = MakeFontFile("<< /W " + c.w + " >>");
    obj::Object w = file.file->Resolve(file.FontRef()).Dict().first->Get("W");
    CIDWidths widths = ReadW(*file.file, w);
    for (const auto& [cid, want] : c.want) {
      // Find returns null for no width, which keeps that apart from a width of 0, as in "[1 5
      // /x]".
      const double* got = widths.Find(cid);
      if (want) {
        ASSERT_NE(got, nullptr) << c.w << " cid " << cid;
        EXPECT_EQ(*got, *want) << c.w << " cid " << cid;
      } else {
        EXPECT_EQ(got, nullptr) << c.w << " cid " << cid;
      }
    }
  }
}

TEST(ReadW, StopsAfterItsAssignmentBudget) {
  // Each range sets 65,535 CIDs; twenty of them would be 1.3 million steps.
  std::string w = "[";
  // Range i gives its CIDs the width i + 1, so the width found tells which range wrote last.
  for (int i = 0; i < 20; ++i) w += fmt::format("0 65534 {} ", i + 1);
  w += "]";
  auto file = MakeFontFile("<< /W " + w + " >>");
  CIDWidths widths = ReadW(*file.file, file.file->Resolve(file.FontRef()).Dict().first->Get("W"));
  // 2^20 assignments are sixteen whole ranges and the first 16 CIDs of the seventeenth.
  EXPECT_EQ(*widths.Find(15), 17);
  // 1048576 - 16 * 65535 leaves 16 assignments for CIDs 0 to 15, so CID 16 keeps the sixteenth
  // range's width.
  EXPECT_EQ(*widths.Find(16), 16);
}

// The descendant text goes into the array unchanged, so it may be a reference or a direct
// dictionary.
std::string Type0(const std::string& encoding, const std::string& descendant) {
  return "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding " + encoding +
         " /DescendantFonts [" + descendant + "] >>";
}

// The map's seven bytes read as glyphs 3, 2 and 1, and the odd last byte is dropped. Strings
// holding zero bytes need an explicit length, or they would end at the first zero.
TEST(CompositeFont, WidthsAndGlyphsByCID) {
  auto f = MakeFontFile(Type0("/Identity-H", "4 0 R"),
                        {{4,
                          "<< /Subtype /CIDFontType2 /DW 800.5 /W [1 [500]] /CIDToGIDMap 6 0 R "
                          "/FontDescriptor 5 0 R >>"},
                         {5, "<< /FontFile2 7 0 R >>"},
                         {6, Stream("", std::string("\0\3\0\2\0\1\7", 7))},
                         {7, Stream("", testing::TrueTypeBytes(4, testing::CmapTable(3, 1, {})))}});
  auto font = LoadOrDie(f);
  ASSERT_FALSE(font->err.has_value()) << font->err->Text();
  EXPECT_TRUE(font->Composite());
  EXPECT_EQ(font->Next(""), std::make_pair(uint32_t{0}, 0));
  // Identity-H takes two of the three bytes, and the code 1 is also the CID.
  EXPECT_EQ(font->Next(std::string("\0\1\0", 3)), std::make_pair(uint32_t{1}, 2));
  EXPECT_DOUBLE_EQ(font->Width(1), 0.5);
  EXPECT_DOUBLE_EQ(font->Width(2), 0.8005);
  EXPECT_EQ(font->GID(0), 3);
  EXPECT_EQ(font->GID(2), 1);
  EXPECT_EQ(font->GID(3), 0);  // past the map's three entries
  EXPECT_EQ(font->GlyphName(1), "");
}

TEST(CompositeFont, WithoutAMapTheCIDIsTheGlyph) {
  auto f = MakeFontFile(Type0("/Identity-V", "4 0 R"),
                        {{4, "<< /Subtype /CIDFontType0 /CIDToGIDMap 6 0 R >>"},
                         {6, Stream("", std::string("\0\3", 2))}});
  // Without a /FontDescriptor there is no program, and LoadComposite returns before it reads the
  // /CIDToGIDMap. The 3 it holds for CID 0 therefore plays no part. The width is the default /DW
  // of 1000.
  auto font = LoadOrDie(f);
  EXPECT_TRUE(font->Vertical());
  EXPECT_EQ(font->GID(0x1234), 0x1234);
  EXPECT_DOUBLE_EQ(font->Width(7), 1.0);
}

// A program without CIDs of its own under a CIDFontType0 reaches its glyphs through the map.
TEST(CompositeFont, AProgramWithoutCIDsFollowsTheMap) {
  // The TrueType program is not a CffProgram, and that alone makes LoadComposite read the map
  // under this /Subtype.
  auto f =
      MakeFontFile(Type0("/Identity-H", "4 0 R"),
                   {{4, "<< /Subtype /CIDFontType0 /CIDToGIDMap 6 0 R /FontDescriptor 5 0 R >>"},
                    {5, "<< /FontFile2 7 0 R >>"},
                    {6, Stream("", std::string("\0\3\0\2", 4))},
                    {7, Stream("", testing::TrueTypeBytes(4, testing::CmapTable(3, 1, {})))}});
  auto font = LoadOrDie(f);
  ASSERT_FALSE(font->err.has_value()) << font->err->Text();
  EXPECT_EQ(font->GID(0), 3);
  EXPECT_EQ(font->GID(1), 2);
  EXPECT_EQ(font->GID(2), 0);
}

TEST(CompositeFont, ProblemsAreKeptOnTheFont) {
  struct Case {
    std::string dict;
    std::string err;
    bool bad_descendant;
    // Stays 0 when LoadComposite returns before setting the default of 1000; a bad /Encoding does
    // not stop it, so that case gets 1000.
    double dw;
  } cases[] = {
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>",
       "font: bad descendant font: none", true, 0},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts 5 >>",
       "font: bad descendant font: none", true, 0},
      {"<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [null] >>",
       "font: bad descendant font: not a dictionary", true, 0},
      {"<< /Subtype /Type0 /Encoding 5 /DescendantFonts [<< /Subtype /CIDFontType0 >>] >>",
       "font: bad Type0 /Encoding", false, 1000},
  };
  for (const Case& c : cases) {
    auto font = LoadOrDie(MakeFontFile(c.dict));
    ASSERT_TRUE(font->err.has_value()) << c.dict;
    EXPECT_EQ(font->err->Text(), c.err);
    // The text gains a detail such as ": none", but the wrapped error must still be recognised as
    // ErrBadDescendant.
    EXPECT_EQ(base::Is(*font->err, ErrBadDescendant), c.bad_descendant);
    EXPECT_EQ(font->cmap, CMap::IdentityH());
    EXPECT_DOUBLE_EQ(font->Width(1), c.dw / 1000);
  }
}

}  // namespace
}  // namespace tavry::pdfrender::font
