#include "pdfrender/text/extract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfrender/interp/interp_test_util.h"
#include "pdfrender/interp/text_test_util.h"
#include "pdfrender/text/bidi.h"

namespace tavry::pdfrender::text {
namespace {

using interp::testing::BoxFont;
using interp::testing::PageFixture;
using interp::testing::StreamBody;
using ::testing::ElementsAre;

// The box font with A mapped to the ligature ffi and B, C to the Hebrew letters alef and bet.
PageFixture Fixture() {
  auto objs = BoxFont(4, "/ToUnicode 7 0 R");
  objs.emplace_back(7, StreamBody("",
                                  "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                  "1 begincodespacerange <00> <FF> endcodespacerange "
                                  "3 beginbfchar <41> <FB03> <42> <05D0> <43> <05D1> endbfchar "
                                  "endcmap CMapName currentdict /CMap defineresource pop end end"));
  return PageFixture("<< /Font << /F 4 0 R >> >>", objs);
}

struct Extracted {
  interp::Result run;  // owns the objects the characters point at
  std::vector<Char> chars;
};

Extracted ExtractFrom(const std::string& content) {
  PageFixture fx = Fixture();
  Extracted out{fx.Run("BT /F 10 Tf " + content + " ET"), {}};
  out.chars = Extract(
      {.objects = out.run.text, .width = 612, .height = 792, .display = {1, 0, 0, -1, 0, 792}});
  return out;
}

// The characters' values, generated ones in brackets: "[ ]" a space, "[\r][\n]" a line break.
std::u32string Text(const std::vector<Char>& chars) {
  std::u32string out;
  for (const Char& c : chars) {
    if (c.type == CharType::kGenerated) out += U'[';
    out += static_cast<char32_t>(c.unicode);
    if (c.type == CharType::kGenerated) out += U']';
  }
  return out;
}

TEST(Extract, SpacesLineBreaksAndDuplicates) {
  struct Case {
    std::string content;
    std::u32string want;
  } cases[] = {
      {"100 700 Td (bc) Tj 20 0 Td (de) Tj", U"bc[ ]de"},  // two widths apart
      {"100 700 Td (bc) Tj 10 0 Td (de) Tj", U"bcde"},     // touching
      {"100 700 Td (bc ) Tj 15 0 Td (de) Tj", U"bc de"},   // a space of its own
      {"100 700 Td (b  c) Tj", U"b c"},                    // one space of two
      {"100 700 Td [(b) -250 (c)] TJ", U"b[ ]c"},          // a kerning gap of 2.5
      {"100 700 Td [(b) -50 (c)] TJ", U"bc"},              // below the threshold
      {"100 700 Td (bc) Tj 0 -14 Td (de) Tj", U"bc[\r][\n]de"},
      {"100 700 Td (bc-) Tj 0 -14 Td (de) Tj",
       U"bc\x02"
       U"de"},                                                     // joined across the break
      {"100 700 Td (b1-) Tj 0 -14 Td (de) Tj", U"b1-[\r][\n]de"},  // a digit before it
      {"100 700 Td (bc) Tj 0 0 Td (bc) Tj", U"bc"},                // drawn twice in one place
      {"100 700 Td (bc) Tj 1 0 Td (bc) Tj", U"bc"},                // within 0.9 of a width
      {"100 700 Td [(b) -1000 (b)] TJ", U"b[ ]b"},
      {"100 700 Td [(b) 500 (b)] TJ", U"b"},  // the same glyph again
      {"100 700 Td (A) Tj", U"ffi"},
      {"100 700 Td (d BC e) Tj", U"d \u05D1\u05D0 e"},  // a right-to-left run reversed
      {"100 700 Td (BC 12) Tj", U"12 \u05D1\u05D0"},
      {"100 700 Td 0 Tz (bc) Tj", U""},  // no width: dropped
  };
  for (const Case& c : cases) {
    Extracted e = ExtractFrom(c.content);
    std::u32string got = Text(e.chars);
    EXPECT_EQ(got, c.want) << c.content;
  }
}

TEST(Extract, CharacterBoxesAndKinds) {
  Extracted e = ExtractFrom("2 Tr 100 700 Td (bA) Tj");
  ASSERT_EQ(e.chars.size(), 4u);
  EXPECT_EQ(e.chars[0].type, CharType::kGlyph);
  EXPECT_EQ(e.chars[0].box, (geom::Rect{100, 700, 105, 707}));
  EXPECT_EQ(e.chars[0].origin.x, 100);
  EXPECT_EQ(e.chars[0].code, uint32_t{'b'});
  for (size_t i = 1; i < 4; i++) {
    EXPECT_EQ(e.chars[i].type, CharType::kLigaturePart);
    EXPECT_EQ(e.chars[i].box, (geom::Rect{105, 700, 110, 707}));
  }
  Extracted hyphen = ExtractFrom("100 700 Td (bc-) Tj 0 -14 Td (de) Tj");
  ASSERT_EQ(hyphen.chars.size(), 5u);
  EXPECT_EQ(hyphen.chars[2].type, CharType::kHyphen);
  Extracted broken = ExtractFrom("100 700 Td (bc) Tj 0 -14 Td (de) Tj");
  ASSERT_EQ(broken.chars.size(), 6u);
  EXPECT_EQ(broken.chars[2].object, nullptr);
  EXPECT_EQ(broken.chars[2].origin.x, 110);  // just after the last character
  EXPECT_EQ(broken.chars[2].box, (geom::Rect{110, 700, 110, 700}));
}

TEST(Extract, ActualText) {
  struct Case {
    std::string content;
    std::u32string want;
  } cases[] = {
      {"/Span <</ActualText (xy)>> BDC 100 700 Td (bcde) Tj EMC", U"xy"},
      // One section over two objects: its text once, for the first.
      {"/Span <</ActualText (xy)>> BDC 100 700 Td (bc) Tj (de) Tj EMC", U"xy"},
      {"/Span <</ActualText <FEFF0001>>> BDC 100 700 Td (bc) Tj EMC", U""},  // control only
      {"/Span <</Lang (en)>> BDC 100 700 Td (bc) Tj EMC", U"bc"},
  };
  for (const Case& c : cases) {
    Extracted e = ExtractFrom(c.content);
    EXPECT_EQ(Text(e.chars), c.want) << c.content;
  }
  Extracted e = ExtractFrom("/Span <</ActualText (xy)>> BDC 100 700 Td (bcde) Tj EMC");
  ASSERT_EQ(e.chars.size(), 2u);
  EXPECT_EQ(e.chars[1].type, CharType::kActualText);
  EXPECT_EQ(e.chars[1].box, (geom::Rect{110, 700, 120, 707}));  // the second half of the object
}

TEST(Extract, NoObjectsNoCharacters) { EXPECT_TRUE(Extract({}).empty()); }

TEST(Bidi, DirectionsAndRuns) {
  EXPECT_EQ(BidiDirection('A'), Direction::kLeft);
  EXPECT_EQ(BidiDirection('1'), Direction::kWeak);
  EXPECT_EQ(BidiDirection(' '), Direction::kNeutral);
  EXPECT_EQ(BidiDirection(0x05D0), Direction::kRight);
  EXPECT_EQ(BidiDirection(0x0627), Direction::kRight);
  EXPECT_EQ(BidiDirection(0x0378), Direction::kNeutral);  // unassigned
  EXPECT_EQ(BidiDirection(0x1F600), Direction::kLeft);    // read as U+F600, private use

  using D = Direction;
  const std::vector<int32_t> mixed = {'a', ' ', 0x05D0, 0x05D1, ' ', 'b'};
  BidiString bs = NewBidiString(mixed);
  EXPECT_EQ(bs.overall, D::kLeft);
  EXPECT_THAT(bs.runs, ElementsAre(Segment{0, 0, D::kNeutral}, Segment{0, 1, D::kLeft},
                                   Segment{1, 1, D::kNeutral}, Segment{2, 2, D::kRight},
                                   Segment{4, 1, D::kNeutral}, Segment{5, 1, D::kLeft}));
  const std::vector<int32_t> arabic = {0x0627, ' ', '1', '2', ' ', 0x0628};
  bs = NewBidiString(arabic);
  EXPECT_EQ(bs.overall, D::kRight);
  EXPECT_EQ(bs.runs.front(), (Segment{5, 1, D::kRight}));
  const std::vector<int32_t> tie = {'a', 0x05D0};
  EXPECT_EQ(NewBidiString(tie).overall, D::kLeft);
  EXPECT_EQ(NewBidiString({}).overall, D::kLeft);
  EXPECT_TRUE(NewBidiString({}).runs.empty());
}

}  // namespace
}  // namespace tavry::pdfrender::text
