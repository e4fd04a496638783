/*
 * Each test feeds literal CMap text to ToUnicode::Parse and checks the resulting map through
 * Lookup and Reverse. The first compares whole maps to show which blocks apply, the second covers
 * ranges and the way back from a unit to its code, and the last checks the limits on expanded
 * text.
 */
#include "pdfrender/font/tounicode.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tavry::pdfrender::font {
namespace {

using Units = ToUnicode::Units;

// Every code's text, for comparing whole maps.
std::map<uint32_t, Units> All(const ToUnicode& t, uint32_t upto = 0x400) {
  // An ordered map compares directly with the literals in the case table. Codes from `upto` on are
  // not probed, so a case has to keep its codes below 0x400.
  std::map<uint32_t, Units> out;
  for (uint32_t c = 0; c < upto; ++c) {
    if (const Units* u = t.Lookup(c)) out[c] = *u;
  }
  return out;
}

// Digits after the last whole group of four add nothing: <00410> gives 0x41, and <004> gives no
// text, so code 2 stays unmapped while code 1 of that block still applies. Stepping through a
// range does not re-pair surrogates: DFFF becomes E000 after an unchanged D83D.
TEST(ToUnicode, BlocksApplyOnlyWhenWholeAndCounted) {
  struct Case {
    std::string text;
    std::map<uint32_t, Units> want;
  } cases[] = {
      {"2 beginbfchar <01> <0041> <02> <0042 0043> endbfchar", {{1, {0x41}}, {2, {0x42, 0x43}}}},
      {"3 beginbfchar <01> <0041> <02> <0042> endbfchar", {}},
      {"1 beginbfchar <01> <0041> <02> <0042> endbfchar", {}},
      {"1 beginbfchar <10000> <0041> endbfchar", {}},
      {"2 beginbfchar <01> <D83DDE00> <02> <004> endbfchar", {{1, {0xD83D, 0xDE00}}}},
      {"1 beginbfchar <0041> <00410> endbfchar", {{0x41, {0x41}}}},
      {"beginbfchar <01> <0041> endbfchar", {}},
      {"160001 beginbfchar <01> <0041> endbfchar", {}},
      {"1 beginbfrange <0120> <0305> <0041> endbfrange", {}},
      {"1 beginbfrange <00> <02> [<0041> <0042> <0043>] endbfrange",
       {{0, {0x41}}, {1, {0x42}}, {2, {0x43}}}},
      {"1 beginbfrange <00> <02> [<0041> <0042>] endbfrange", {}},
      {"1 beginbfrange <00> <01> <D83DDFFF> endbfrange",
       {{0, {0xD83D, 0xDFFF}}, {1, {0xD83D, 0xE000}}}},
      {"1 beginbfrange <00> <01> <FFFF> endbfrange", {{0, {0xFFFF}}, {1, {0x10000}}}},
      {"1 beginbfrange <00> <01> <FFFFFFFF> endbfrange", {{0, {0xFFFF, 0xFFFF}}, {1, {1, 0, 0}}}},
      // A bad block leaves the next one alone; a later block replaces earlier text.
      {"1 beginbfchar <05> <0041> endbfchar 2 beginbfchar <06> <0042> endbfchar "
       "1 beginbfchar <05> <0043> endbfchar",
       {{5, {0x43}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(All(ToUnicode::Parse(c.text)), c.want) << c.text;
}

TEST(ToUnicode, RangesAndReverseLookups) {
  auto t = ToUnicode::Parse("1 beginbfrange <0020> <007E> <0020> endbfrange");
  for (uint32_t c = 0x20; c <= 0x7E; ++c) {
    ASSERT_NE(t.Lookup(c), nullptr);
    EXPECT_EQ(*t.Lookup(c), Units{static_cast<int32_t>(c)});
    EXPECT_EQ(t.Reverse(static_cast<int32_t>(c)), c);
  }
  EXPECT_EQ(t.Lookup(0x7F), nullptr);
  EXPECT_EQ(t.Reverse(0x7F), 0u);

  // The range stays in the row of its first code: 0x01F0 maps on up to 0x01FF, and 0x0200 is
  // already outside.
  auto row = ToUnicode::Parse("1 beginbfrange <01F0> <02FF> <0041> endbfrange");
  EXPECT_NE(row.Lookup(0x1FF), nullptr);
  EXPECT_EQ(row.Lookup(0x200), nullptr);

  // A text of two units has no way back, so 0x41 answers code 1 and not 2, and 0x42 answers 0.
  auto pairs = ToUnicode::Parse("2 beginbfchar <01> <0041> <02> <0041 0042> endbfchar");
  EXPECT_EQ(pairs.Reverse(0x41), 1u);
  EXPECT_EQ(pairs.Reverse(0x42), 0u);
}

TEST(ToUnicode, LongDestinationsAreBounded) {
  // 256 codes each given a copy of a long text would grow a small stream without bound.
  std::string dst(4 * 4000, 'A');
  std::string text;
  // The ranges ask for 100 * 256 codes of 512 units, about 13 million, well over the 4,194,304 a
  // map may hold.
  for (int i = 0; i < 100; ++i) {
    text += fmt::format("1 beginbfrange <{:02X}00> <{:02X}FF> <{}> endbfrange\n", i, i, dst);
  }
  auto t = ToUnicode::Parse(text);
  ASSERT_NE(t.Lookup(0), nullptr);
  EXPECT_EQ(t.Lookup(0)->size(), kMaxDestinationUnits);
  size_t units = 0;
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (const Units* u = t.Lookup(c)) units += u->size();
  }
  EXPECT_LE(units, kMaxMapUnits);
  // The lower bound shows that the map fills up until another full-length text no longer fits, and
  // does not stop early.
  EXPECT_GT(units, kMaxMapUnits - kMaxDestinationUnits);
}

}  // namespace
}  // namespace tavry::pdfrender::font
