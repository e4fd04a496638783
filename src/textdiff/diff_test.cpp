#include "textdiff/diff.h"

#include <gtest/gtest.h>

#include <string>

#include "textdiff/diff_test_util.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {

namespace {

Diffs Diff(std::string_view a, std::string_view b) {
  return DiffMain(ToCodePoints(a), ToCodePoints(b), {.check_lines = false, .deadline = {}});
}

TEST(DiffMainTest, Table) {
  struct Case {
    std::string_view a, b, want;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", "=abc"},
      {"", "ab", "+ab"},
      {"ab", "", "-ab"},
      {"cat", "cut", "=c|-a|+u|=t"},
      {"abc", "xabcy", "+x|=abc|+y"},
      // Code points, not UTF-16 units: the two emoji share their first surrogate.
      {"a😀b", "a😃b", "=a|-😀|+😃|=b"},
      {"e\u0301x", "e\u0300x", "=e|-\u0301|+\u0300|=x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Diff(c.a, c.b), Script(c.want)) << c.a << " -> " << c.b;
  }
}

TEST(CleanupTest, Merge) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"+a|-b|+c", "-b|+ac"},           {"=a|=b|=c", "=abc"},
      {"-a|+abc|-dc", "=a|-d|+b|=c"},  // common prefix and suffix move out
      {"=a|+ba|=c", "+ab|=ac"},        // slides left over an equality
      {"=c|+ab|=a", "=ca|+ba"},        // slides right
      {"=a|-b|=c|-ac|=x", "-abc|=acx"}, {"-|+", ""},
  };
  for (const Case& c : cases) {
    Diffs diffs = Script(c.in);
    DiffCleanupMerge(diffs);
    EXPECT_EQ(diffs, Script(c.want)) << c.in;
  }
}

TEST(CleanupTest, Semantic) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"-abcxxx|+xxxdef", "-abc|=xxx|+def"},  // overlap kept as an equality
      {"-xxxabc|+defxxx", "+def|=xxx|-abc"},  // overlap the other way round
      {"-ab|=c|+de", "-abc|+cde"},            // an equality swamped by edits
      {"-ab|=cd|-e|+f|=g", "-ab|=cd|-e|+f|=g"},
      {"=The c|+ow and the c|=at.", "=The |+cow and the |=cat."},  // word boundary
      {"=AAA\r\n\r\nBBB|+ DDD\r\n\r\nBBB|= EEE", "=AAA\r\n\r\n|+BBB DDD\r\n\r\n|=BBB EEE"},
      {"=The xxx. The |+zzz. The |=yyy.", "=The xxx.|+ The zzz.|= The yyy."},
      {"=café|+ café|= 😀", "+café |=café 😀"},
  };
  for (const Case& c : cases) {
    Diffs diffs = Script(c.in);
    DiffCleanupSemantic(diffs);
    EXPECT_EQ(diffs, Script(c.want)) << c.in;
  }
}

TEST(CleanupTest, Efficiency) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"-ab|+12|=xyz|-cd|+34", "-abxyzcd|+12xyz34"},
      {"-ab|+12|=wxyz|-cd|+34", "-ab|+12|=wxyz|-cd|+34"},  // equality as long as an edit costs
      {"+12|=x|-cd|+34", "-xcd|+12x34"},
  };
  for (const Case& c : cases) {
    Diffs diffs = Script(c.in);
    DiffCleanupEfficiency(diffs);
    EXPECT_EQ(diffs, Script(c.want)) << c.in;
  }
}

TEST(TextTest, Utf8Boundary) {
  EXPECT_EQ(ToCodePoints("a\xC3\xA9\xFF\xE2\x82"),
            (std::u32string{U'a', U'é', 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(ToUTF8(std::u32string{U'😀', 0xD800, 0x110000}), "😀\uFFFD\uFFFD");
}

TEST(TextTest, CommonOverlap) {
  using internal::CommonOverlap;
  EXPECT_EQ(CommonOverlap(U"", U"abc"), 0u);
  EXPECT_EQ(CommonOverlap(U"abc", U"abcd"), 3u);
  EXPECT_EQ(CommonOverlap(U"123456", U"abcd"), 0u);
  EXPECT_EQ(CommonOverlap(U"123456xxx", U"xxxabcd"), 3u);
  EXPECT_EQ(CommonOverlap(U"abcab", U"abxyz"), 2u);  // the longest overlap, not the first found
  EXPECT_EQ(CommonOverlap(U"aaaa", U"aaaab"), 4u);
}

// Whatever the options, a diff rebuilds both texts, and the clean-ups keep it doing so.
TEST(DiffMainTest, RebuildsBothTexts) {
  RandomTexts texts(11);
  for (int i = 0; i < 300; i++) {
    std::u32string a = texts.Make(texts.Below(400));
    std::u32string b = i % 4 == 0 ? texts.Make(texts.Below(400)) : texts.Edit(a, 1 + i % 10);
    for (DiffOptions options :
         {DiffOptions{.check_lines = false, .deadline = {}},
          DiffOptions{.check_lines = true, .deadline = {}}, DiffOptions{},
          DiffOptions{.check_lines = false, .deadline = {}, .max_edits = 16}}) {
      Diffs by_lines = DiffLinesThenCodePoints(a, b, options);
      ASSERT_EQ(internal::DiffText1(by_lines), a);
      ASSERT_EQ(internal::DiffText2(by_lines), b);
      Diffs diffs = DiffMain(a, b, options);
      ASSERT_EQ(internal::DiffText1(diffs), a);
      ASSERT_EQ(internal::DiffText2(diffs), b);
      DiffCleanupSemantic(diffs);
      ASSERT_EQ(internal::DiffText1(diffs), a);
      ASSERT_EQ(internal::DiffText2(diffs), b);
      DiffCleanupEfficiency(diffs);
      ASSERT_EQ(internal::DiffText1(diffs), a);
      ASSERT_EQ(internal::DiffText2(diffs), b);
    }
  }
}

// A deadline that has passed gives up on minimality, never on correctness.
TEST(DiffMainTest, PassedDeadlineStillRebuildsBothTexts) {
  RandomTexts texts(5);
  std::u32string a = texts.Make(20000);
  std::u32string b = texts.Edit(a, 400);
  Diffs diffs = DiffMain(a, b, {.check_lines = false, .deadline = Clock::now()});
  EXPECT_EQ(internal::DiffText1(diffs), a);
  EXPECT_EQ(internal::DiffText2(diffs), b);
  const Diffs minimal = DiffMain(a, b, {.check_lines = false, .deadline = {}});
  EXPECT_GT(internal::DiffLevenshtein(diffs), internal::DiffLevenshtein(minimal));
}

// The edit limit decides by the texts alone: a diff within it is the one without it, and one
// past it says so and still rebuilds both texts.
TEST(DiffMainTest, EditLimit) {
  RandomTexts texts(3);
  const std::u32string a = texts.Make(3000);
  const std::u32string near = texts.Edit(a, 20), far = texts.Make(3000);
  const DiffOptions limit{.check_lines = false, .deadline = {}, .max_edits = 400};
  LimitedDiffs got = DiffMainLimited(a, near, limit);
  EXPECT_FALSE(got.limited);
  EXPECT_EQ(got.diffs, DiffMain(a, near, {.check_lines = false, .deadline = {}}));
  got = DiffMainLimited(a, far, limit);
  EXPECT_TRUE(got.limited);
  EXPECT_EQ(internal::DiffText1(got.diffs), a);
  EXPECT_EQ(internal::DiffText2(got.diffs), far);
}

// Lines both texts keep stay equal between rewritten ones, lines edited in place are refined code
// point by code point, and new text against old stays a replacement.
TEST(DiffLinesThenCodePointsTest, KeepsLinesAndRefinesEdits) {
  struct Case {
    std::string_view a, b, want;
  } cases[] = {
      {"keep\nold words here\nend\n", "new text instead\nkeep\nend\n",
       "+new text instead\n|=keep\n|-old words here\n|=end\n"},
      {"one\nthe cat sat\ntwo\n", "one\nthe cut sat\ntwo\n", "=one\nthe c|-a|+u|=t sat\ntwo\n"},
      {"one\nalpha beta gamma\n", "one\nzzzz yyyy xx\n",
       "=one\n|-alpha beta gamma|+zzzz yyyy xx|=\n"},
      {"", "x\n", "+x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffLinesThenCodePoints(ToCodePoints(c.a), ToCodePoints(c.b), {.deadline = {}}),
              Script(c.want))
        << c.a << " -> " << c.b;
  }
}

// Inputs on which a search that looks at the deadline only now and then would take seconds: a
// half-match seed that occurs at every other place, and line mode on many distinct lines. A
// deadline already passed must still give a valid script.
TEST(DiffMainTest, PassedDeadlineBoundsPeriodicTextAndLineMode) {
  std::u32string ab, ba, lines1, lines2;
  for (int i = 0; i < 100'000; i++) {
    ab += U"ab";
    ba += U"ba";
  }
  for (int i = 0; i < 20'000; i++) {
    lines1 += ToCodePoints("line " + std::to_string(i) + "\n");
    lines2 += ToCodePoints("line " + std::to_string(i * 7 % 20'000) + "!\n");
  }
  struct Case {
    const std::u32string& a;
    const std::u32string& b;
    bool check_lines;
  };
  const Case cases[] = {{ab, ba, false}, {ab, ba, true}, {lines1, lines2, true}};
  for (const Case& c : cases) {
    Diffs diffs = DiffMain(c.a, c.b, {.check_lines = c.check_lines, .deadline = Clock::now()});
    EXPECT_EQ(internal::DiffText1(diffs), c.a);
    EXPECT_EQ(internal::DiffText2(diffs), c.b);
  }
}

}  // namespace
}  // namespace tavry::textdiff
