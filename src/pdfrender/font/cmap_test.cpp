/*
 * Checks how CMap::Parse and LoadCMap turn CMap text, streams and names into maps, and how those
 * maps split bytes into codes and codes into CIDs. Small CMap programs are written as strings, and
 * Next, CID and the kept ranges are compared with values worked out by hand, or in one test with a
 * plain scan. LoadCMap resolves objects in a file, which MakeFontFile supplies.
 */
#include "pdfrender/font/cmap.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/font/font_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using Code = std::pair<uint32_t, int>;

const char kTwoSpaces[] = "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n";

TEST(CMap, NextMatchesWholeNumbersAgainstCodespaces) {
  auto m = CMap::Parse(kTwoSpaces);
  struct Case {
    std::string bytes;
    Code want;
  } cases[] = {
      {"\x85\x40", {0x8540, 2}},
      {std::string("\x82\x00", 2), {0x8200, 2}},  // whole numbers, not byte by byte
      {"\xA0\x41", {0xA0, 1}},                    // no match: the shortest codespace length
      {"\x41\x42", {0x41, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(m->Next(c.bytes), c.want) << c.bytes;

  // Without codespaces a code takes two bytes, and a lone last byte stands for itself with length
  // 1.
  auto bare = CMap::Parse("1 begincidrange <0000> <FFFF> 0 endcidrange");
  EXPECT_EQ(bare->Next("\x01\x02\x03"), Code(0x0102, 2));
  EXPECT_EQ(bare->Next("\x03"), Code(0x03, 1));
}

TEST(CMap, LaterRangesWinAndMalformedEntriesAreSkipped) {
  auto m = CMap::Parse(std::string(kTwoSpaces) +
                       "3 begincidrange\n"
                       "<0000> <00FF> 100\n"
                       "<01> <0200> 7\n"  // lengths differ: skipped, stride kept
                       "<0010> <0020> 500\n"
                       "endcidrange\n"
                       "1 begincidchar <0015> 9 endcidchar\n"
                       "1 begincidchar (x) 9 endcidchar\n"
                       "2 begincidrange <0000> <00FF> 9223372036854775807 <0000> <00FF> -1 "
                       "endcidrange\n"  // no CID: skipped
                       "1 begincidchar <0015> 99999999999 endcidchar\n");
  // The three kept are 0000-00FF, 0010-0020 and the single 0015. Code 0x15 lies in all three and
  // takes 9 from the last, 0x16 takes 500 + 6 from the second, and 0x21 falls back to 100 + 33.
  ASSERT_EQ(m->ranges().size(), 3u);
  struct Case {
    uint32_t code;
    int64_t cid;
  } cases[] = {{0x05, 105}, {0x10, 500}, {0x14, 504}, {0x15, 9},  {0x16, 506},
               {0x21, 133}, {0xFF, 355}, {0x100, 0},  {0x0200, 0}};
  for (const Case& c : cases) EXPECT_EQ(m->CID(c.code), c.cid) << std::hex << c.code;
}

TEST(CMap, IndexAgreesWithAScanFromTheLastRange) {
  // Ranges laid over each other in every order; the index must answer as a backwards scan.
  std::string text = "begincidrange\n";
  uint32_t seed = 12345;
  // The fixed seed repeats the same ranges on each run; the unsigned arithmetic may wrap, and the
  // mask keeps codes within 0 to 0x3FF.
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 8) & 0x3FF; };
  for (int i = 0; i < 300; ++i) {
    uint32_t a = next(), b = next();
    if (a > b) std::swap(a, b);
    text += fmt::format("<{:04X}> <{:04X}> {}\n", a, b, i * 1000);
  }
  text += "endcidrange";
  auto m = CMap::Parse(text);
  // The bound lies past 0x3FF, so codes above every range are tried too and must give 0. Expected
  // values come from the parsed ranges, so this tests the lookup and not the parsing.
  for (uint32_t code = 0; code < 0x420; ++code) {
    int64_t want = 0;
    for (auto r = m->ranges().rbegin(); r != m->ranges().rend(); ++r) {
      if (r->lo <= code && code <= r->hi) {
        want = r->cid + (code - r->lo);
        break;
      }
    }
    ASSERT_EQ(m->CID(code), want) << code;
  }
}

// A real number counts as /WMode in the stream's dictionary but not in the CMap text. /UseCMap
// alone maps 0x300 to itself; once the stream has an entry of its own, the same code gives 0.
TEST(CMap, WritingModeAndUseCMapFromStreamAndText) {
  struct Case {
    std::string keys, text;
    bool vertical;
    int64_t cid_of_0x300;  // outside every range
  } cases[] = {
      {"/WMode 1", "", true, 0},
      {"/WMode 1.0", "", true, 0},
      {"", "/WMode 1 def", true, 0},
      {"", "/WMode 1.0 def", false, 0},
      {"/UseCMap /Identity-H", "", false, 0x300},
      {"/UseCMap /Identity-H", "1 begincidchar <0001> 5 endcidchar", false, 0},
  };
  for (const Case& c : cases) {
    auto f = testing::MakeFontFile("<< >>", {{5, testing::Stream(c.keys, c.text)}});
    auto m = LoadCMap(*f.file, f.file->Resolve(obj::Object::MakeRef(5, 0)));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ((*m)->vertical(), c.vertical) << c.keys << c.text;
    EXPECT_EQ((*m)->CID(0x300), c.cid_of_0x300) << c.keys << c.text;
  }
}

TEST(CMap, NamesAndBadValues) {
  auto f = testing::MakeFontFile("<< >>");
  // Pointers are compared here: a known name must give the shared map itself, not an equal copy.
  EXPECT_EQ(*LoadCMap(*f.file, obj::Object::Name("Identity-H")), CMap::IdentityH());
  EXPECT_EQ(*LoadCMap(*f.file, obj::Object::Name("Identity-V")), CMap::IdentityV());
  EXPECT_EQ(CMap::IdentityH()->CID(0x1234), 0x1234);
  EXPECT_TRUE(CMap::IdentityV()->vertical());

  auto unknown = *LoadCMap(*f.file, obj::Object::Name("Nobody-V"));
  EXPECT_TRUE(unknown->vertical());
  EXPECT_EQ(unknown->Next("\x12\x34"), Code(0x1234, 2));
  // Here a lone byte becomes the high byte of a two-byte code, though its length is still 1.
  EXPECT_EQ(unknown->Next("\x82"), Code(0x8200, 1));
  EXPECT_EQ(unknown->CID(0x12345), 0x2345);

  auto bad = LoadCMap(*f.file, obj::Object::Int(5));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "font: bad Type0 /Encoding");
}

TEST(CMap, BoundsHold) {
  std::string spaces = "begincodespacerange\n";
  for (int i = 0; i < 300; ++i) spaces += "<00> <01>\n";
  spaces += "endcodespacerange";
  EXPECT_EQ(CMap::Parse(spaces)->spaces().size(), kMaxCodespaces);

  // The token past the buffer's bound empties it: the pairs before are lost, the ones after kept.
  std::string block = "begincidchar\n0\n";
  // The leading 0 makes the token count odd. With an even kMaxCMapTokens the token over the bound
  // is then the last 7, so <02> 8 starts on an empty buffer and stays paired.
  for (size_t i = 0; i < kMaxCMapTokens / 2; ++i) block += "<01> 7\n";
  block += "<02> 8 endcidchar";
  auto m = CMap::Parse(block);
  EXPECT_EQ(m->CID(1), 0);
  EXPECT_EQ(m->CID(2), 8);
}

}  // namespace
}  // namespace tavry::pdfrender::font
