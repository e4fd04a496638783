/*
 * Checks vertical advances and origins through loaded fonts, and the entry bound by calling
 * MetricsArray directly. The cases cover the defaults, both entry forms of /W2, short and
 * misplaced lists, and origins derived from /W and /DW.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "pdfrender/font/font.h"
#include "pdfrender/font/font_test_util.h"

namespace tavry::pdfrender::font {
namespace {

using Origin = std::pair<int64_t, int64_t>;

// Identity-V maps each two-byte code to the CID of the same number, so the cases can use CIDs as
// codes.
std::shared_ptr<const Font> Vertical(const std::string& descendant_keys) {
  return testing::LoadOrDie(
      testing::MakeFontFile("<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< " +
                            descendant_keys + " >>] >>"));
}

// With /W2 [5 [-1000 500]] the missing third value reads as 0. In the case that begins with a
// list, parsing stops at once and the defaults apply. A /W width of 600 gives an origin x of 300.
TEST(VerticalMetrics, EntriesAndDefaults) {
  struct Case {
    std::string keys;
    std::map<uint32_t, std::pair<int64_t, Origin>> want;  // code to (w1y, origin)
  } cases[] = {
      {"", {{1, {-1000, {500, 880}}}, {0xFFFF, {-1000, {500, 880}}}}},
      {"/DW2 [900]", {{1, {0, {500, 900}}}}},
      {"/W2 [10 20 -1000 500 880]", {{10, {-1000, {500, 880}}}, {21, {-1000, {500, 880}}}}},
      {"/W2 [5 [-1000 500 900 -500 250 880]]", {{5, {-1000, {500, 900}}}, {6, {-500, {250, 880}}}}},
      {"/W2 [5 [-1000 500]]", {{5, {-1000, {500, 0}}}}},
      {"/W2 [[1 2 3] 1 1 7 8 9]", {{1, {-1000, {500, 880}}}}},
      {"/W [1 [600]] /DW 700", {{1, {-1000, {300, 880}}}, {2, {-1000, {350, 880}}}}},
      {"/W [1 [70000]]", {{1, {-1000, {-30536, 880}}}}},
      {"/W2 [1 9 -1 2 3 null 5 5 -7 8 9]", {{5, {-1, {2, 3}}}}},  // the first entry wins
  };
  for (const Case& c : cases) {
    auto font = Vertical(c.keys);
    ASSERT_TRUE(font->Vertical());
    for (const auto& [code, want] : c.want) {
      EXPECT_EQ(font->VertWidth(code), want.first) << c.keys << " code " << code;
      EXPECT_EQ(font->VertOrigin(code), want.second) << c.keys << " code " << code;
    }
  }
}

TEST(VerticalMetrics, CIDsAreSixteenBits) {
  auto f = testing::MakeFontFile(
      "<< /Subtype /Type0 /Encoding 5 0 R /DescendantFonts [<< /W2 [10 10 -700 1 2] >>] >>",
      {{5, testing::Stream("/WMode 1", "1 begincidchar <0001> 65546 endcidchar")}});
  // The CMap sends code 1 to 65546, whose low 16 bits are 10, the CID that has the /W2 entry.
  auto font = testing::LoadOrDie(f);
  EXPECT_EQ(font->VertWidth(1), -700);
}

TEST(VerticalMetrics, ListFormStopsAtItsEntryBound) {
  // A /W2 list form of more groups than the bound allows keeps the first ones only.
  std::string groups;
  for (int i = 0; i < 1100; ++i) groups += "-1 2 3 ";
  std::string w2 = "[";
  // 1000 lists of 1100 groups offer 1100000 entries in all.
  for (int i = 0; i < 1000; ++i) w2 += "0 [" + groups + "] ";
  auto f = testing::MakeFontFile("<< /W2 " + w2 + "] >>");
  auto entries = MetricsArray(*f.file, f.file->Resolve(f.FontRef()).Dict().first->Get("W2"), 3);
  EXPECT_EQ(entries.size(), kMaxVertEntries);
}

}  // namespace
}  // namespace tavry::pdfrender::font
