/*
 * Pins the exact text and ordering that canvas elements rely on: canonical numbers, pairs and
 * properties, copying and ids, live order, keys between neighbours and packed tile lists. The
 * tables set an input beside the wanted string, so a change in rounding or trimming shows as a
 * different text. The ordering tests build their elements through Keyed. The second Between test
 * feeds results back in as the next bounds, which checks runs of keys as well as single calls.
 */
#include "canvas/element.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "base/floats.h"
#include "canvas/element_test_util.h"
#include "canvas/order_key.h"
#include "canvas/tiles.h"

namespace tavry::canvas {
namespace {

TEST(NumTest, CanonicalText) {
  const struct {
    double x;
    const char* want;
  } cases[] = {
      {12.345, "12.35"},
      {1.005, "1"},
      {0.125, "0.13"},
      {-0.004, "0"},
      {-0.005, "-0.01"},
      {100, "100"},
      {0.5, "0.5"},
      {-3.14159, "-3.14"},
      {2.5, "2.5"},
      {123.456, "123.46"},
      {-0.0, "0"},
      {1e20, "100000000000000000000"},
      {std::nan(""), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::max(), "0"},  // too large to scale by 100
      {2e10 + 0.125, "20000000000.13"},
      {-1e9 - 0.1, "-1000000000.1"},
      {1e13 + 0.5, "10000000000000.5"},
  };
  // Halves round away from zero after scaling by 100: 0.125 becomes 12.5, then 13, then "0.13".
  // The double nearest 1.005 lies slightly below it, so the scaled value stays under 100.5 and
  // gives "1".
  for (const auto& c : cases) EXPECT_EQ(Num(c.x), c.want) << c.x;
  EXPECT_EQ(PackPos(1.234, -5), "1.23,-5");
}

TEST(ReadNumberTest, ReadsAsTheFullReader) {
  for (const char* text :
       {"0", "-0", "7", "+7", "12.345", ".5", "5.", "-0.001", "123456789012345",
        "1234567890123456789", "0.1000000000000000055511151231257827", "1e3", "1E-2", "inf",
        "-Infinity", "0x1p-2", "9007199254740993", "4.9e-324", "1.7976931348623157e308"}) {
    auto full = base::ParseFloat(text);
    ASSERT_TRUE(full.ok()) << text;
    EXPECT_EQ(ReadNumber(text), *full) << text;
    // Zero and minus zero compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(ReadNumber(text)), std::signbit(*full)) << text;
  }
  // NaN differs from itself and could not pass the equality check in the loop above.
  EXPECT_TRUE(std::isnan(ReadNumber("nan")));
  for (const char* bad : {"", " 1", "1 ", "x", ".", "-", "1e", "1.2.3", "1e400", "--1"}) {
    EXPECT_EQ(ReadNumber(bad), 0) << bad;
  }
}

TEST(ParsePairTest, SplitsAtFirstComma) {
  using P = std::pair<double, double>;
  EXPECT_EQ(ParsePair("5"), P(0, 0));
  EXPECT_EQ(ParsePair("a,3"), P(0, 3));
  EXPECT_EQ(ParsePair(" 1 , 2 "), P(1, 2));
  // The second part is "2,3", which does not read as one number and so counts as 0.
  EXPECT_EQ(ParsePair("1,2,3"), P(1, 0));
  EXPECT_EQ(ParsePair(""), P(0, 0));
}

TEST(NormalizePropTest, Table) {
  const struct {
    const char* key;
    const char* value;
    const char* want;
  } cases[] = {
      {"fs", "014.000", "14"},
      {"p", " 10.456 , 20", "10.46,20"},
      {"o", " 1.50 ", "1.5"},
      {"sw", "007", "7"},
      {"r", "NaN", "0"},
      {"p", "1,2,3", "1,2,3"},
      {"p", ",5", ",5"},
      {"mk", "hl", "hl"},
      {"tx", "007", "007"},
      {"wrap", "007", "007"},
      {"x:class", "12.000", "12.000"},
      {"fill", "1", "1"},
      {"d", "1.000", "1.000"},
      {"link", " 2 ", " 2 "},
      {"raw", "3.0", "3.0"},
      {"src", "4.0", "4.0"},
      {"stroke", "5.0", "5.0"},
      {"pg", "1e400", "1e400"},
  };
  // The key decides whether a value is rewritten: "007" turns into "7" under "sw" but stays text
  // under "tx" and "wrap". A pair with an unreadable part, such as ",5", is kept as it came.
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeProp(c.key, c.value), c.want) << c.key << "=" << c.value;
}

TEST(ElementTest, SetGetAndAbsentProps) {
  Element e;
  EXPECT_EQ(e.Get("p"), "");
  EXPECT_EQ(e.Num("fs"), 0);
  EXPECT_EQ(e.Pos(), std::make_pair(0.0, 0.0));
  EXPECT_TRUE(e.Clone().props.empty());
  e.Set("p", "1,2");
  e.Set("fs", "x12");
  EXPECT_EQ(e.Num("fs"), 0);
  EXPECT_EQ(e.Pos(), std::make_pair(1.0, 2.0));
  e.Set("p", "");
  // Setting an empty value removes the property instead of storing "".
  EXPECT_FALSE(e.props.contains("p"));
  e.Set("fs", " 12");
  EXPECT_EQ(e.Num("fs"), 12);
  Element c = e.Clone();
  c.Set("fs", "3");
  EXPECT_EQ(e.Get("fs"), "12");
}

TEST(ElementTest, Ids) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = NewID();
    EXPECT_THAT(id, testing::MatchesRegex("[a-z2-7]{8}"));
    seen.insert(id);
  }
  // A repeated id would leave the set smaller than the number of draws.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(RawID("<bar a=\"1\">x</bar>"), RawID("<bar a=\"1\">x</bar>"));
  EXPECT_THAT(RawID("<bar/>"), testing::MatchesRegex("r[a-z2-7]{8}"));
  EXPECT_NE(RawID("<bar/>"), RawID("<baz/>"));
}

Element Keyed(std::string id, std::string z, int64_t del = 0) {
  return MakeElement(std::move(id), "", std::move(z), {}, del);
}

TEST(ElementTest, LiveOrder) {
  // "d" has the lowest key but is left out because its del is not zero; "a" and "b" share the key
  // "i", so their ids decide.
  std::vector<Element> in = {Keyed("b", "i"), Keyed("a", "i"), Keyed("c", "a"), Keyed("d", "0", 5)};
  std::vector<Element> live = Live(in);
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live[0].id, "c");
  EXPECT_EQ(live[1].id, "a");
  EXPECT_EQ(live[2].id, "b");
  // Live must leave the order of its input alone.
  EXPECT_EQ(in[0].id, "b");
  EXPECT_TRUE(Live({Keyed("x", "", -1)}).empty());
}

TEST(BetweenTest, Table) {
  const struct {
    const char* low;
    const char* high;
    const char* want;
  } cases[] = {
      {"", "", "i"},      {"a", "", "n"},    {"", "a", "5"},      {"", "i", "9"},  {"", "1", "0i"},
      {"a", "b", "ai"},   {"a", "a5", "a2"}, {"a5", "b2", "a5i"}, {"z", "", "zi"}, {"a", "a", "n"},
      {"a", "a0", "a0i"}, {"", "0", "0i"},   {"~", "", "i"},
  };
  // The wanted keys are midpoints over the digits 0-9 and a-z, valued 0 to 35, with an open upper
  // end counting as 36: above "a" (10) comes (10 + 36) / 2 = 23, which is "n". Equal bounds give
  // the same key as an open end.
  for (const auto& c : cases) EXPECT_EQ(Between(c.low, c.high), c.want) << c.low << ".." << c.high;
}

TEST(BetweenTest, DescendsAndStaysBetween) {
  std::vector<std::string> want = {"i", "9", "4", "2", "1", "0i", "09", "04"};
  std::string high;
  for (const std::string& w : want) {
    high = Between("", high);
    EXPECT_EQ(high, w);
  }
  // Keys made by Between always leave room: insert repeatedly at both ends and in the middle.
  std::vector<std::string> keys = {Between("", "")};
  for (int i = 0; i < 300; ++i) {
    // The stride scatters the insertions but repeats exactly on each run: i = 0 inserts at the
    // front, i = 1 gives 7919 % 3 = 2, the end of two keys.
    size_t at = (i * 7919) % (keys.size() + 1);
    std::string lo = at > 0 ? keys[at - 1] : "";
    std::string hi = at < keys.size() ? keys[at] : "";
    std::string k = Between(lo, hi);
    EXPECT_TRUE(lo.empty() || lo < k) << lo << " " << k;
    EXPECT_TRUE(hi.empty() || k < hi) << k << " " << hi;
    // No key of digits and letters sorts between "a" and "a0", so a trailing zero would leave no
    // room below it.
    EXPECT_NE(k.back(), '0');
    keys.insert(keys.begin() + at, k);
  }
}

TEST(TilesTest, ReadAndPack) {
  Element page;
  page.props["tiles"] = "a@10 b@0\tc@word\n\n d@5 @7 none x@y@2";
  // The middle number is the sum of the heights before the tile: 0, 10, 15. Skipped items add
  // nothing to it, and "x@y@2" splits at its last "@".
  std::vector<Tile> want = {{"a", 0, 10}, {"d", 10, 5}, {"x@y", 15, 2}};
  EXPECT_EQ(Tiles(page), want);
  EXPECT_EQ(PackTiles({}), "");
  EXPECT_EQ(PackTiles({{"a", 3, 120}, {"b", 0, 80.456}}), "a@120 b@80.46");
  EXPECT_TRUE(Tiles(Element{}).empty());
}

}  // namespace
}  // namespace tavry::canvas
