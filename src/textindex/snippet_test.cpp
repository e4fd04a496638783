#include "textindex/snippet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"

namespace tavry::textindex {
namespace {

TEST(MakeSnippetTest, WindowAndMarks) {
  const std::string filler(100, 'x');
  const std::string t = filler + " hit " + filler + " " + filler;
  // From 40 bytes before the hit to 120 after it, with both ellipses.
  std::string s = MakeSnippet(t, 101, 104);
  EXPECT_EQ(s, "\u2026 " + std::string(39, 'x') + " hit " + filler + " " + std::string(18, 'x') +
                   " \u2026");
  EXPECT_EQ(MakeSnippet("early  hit\n\tthere", 6, 9), "early hit there");
  EXPECT_EQ(MakeSnippet("a\u2063b", 0, 0), "a b");
  EXPECT_EQ(MakeSnippet("short", 50, 60), "short");  // a span beyond the text is clamped
}

// Windows whose edges fall inside multi-byte code points or between a letter and its combining
// marks move outward: the snippet holds whole user-perceived characters only.
TEST(MakeSnippetTest, NeverCutsACodePointOrCombiningMark) {
  const std::string units[] = {"é", "e\u0301\u0323", "👩‍👩‍👧", "🇩🇪", "東", "क्षि"};
  for (const std::string& unit : units) {
    std::string t;
    while (t.size() < 400) t += unit;
    for (size_t a = 0; a < 200; a += 7) {
      std::string s = MakeSnippet(t, a, a + 1);
      ASSERT_TRUE(base::ValidUTF8(s)) << unit << " at " << a;
      std::string body = s;
      if (body.rfind("\u2026 ", 0) == 0) body.erase(0, 4);
      if (body.size() >= 4 && body.compare(body.size() - 4, 4, " \u2026") == 0)
        body.resize(body.size() - 4);
      ASSERT_EQ(body.size() % unit.size(), 0u) << unit << " at " << a;
      for (size_t i = 0; i < body.size(); i += unit.size())
        ASSERT_EQ(body.substr(i, unit.size()), unit);
    }
  }
}

TEST(SnippetInTest, Table) {
  struct Case {
    std::string note;
    std::vector<std::string> words;
    SnippetMatch want;
  };
  const Case cases[] = {
      {"# Title\nSome **Straße** here",
       {"missing", "strasse"},
       {"Some Straße here", "Straße", false}},
      {"Opening line\nsecond", {"absent"}, {"Opening line second", "", false}},
      {"  \n\n", {"x"}, {"", "", false}},
      {"body text\u2063scanned receipt", {"receipt"}, {"body text scanned receipt", "", true}},
      {"receipt in body\u2063scanned receipt",
       {"receipt"},
       {"receipt in body scanned receipt", "receipt", false}},
      {"Cafe\u0301 open", {"café"}, {"Café open", "Café", false}},  // the plain text is NFC
      // Matches on later lines, after and inside runes whose folding is longer than they are.
      {"ẞ Ǆ ﬃ\n- the ﬁne Straße", {"strasse"}, {"ẞ Ǆ ﬃ the ﬁne Straße", "Straße", false}},
      {"ẞ\nbad \xff byte ﬁne", {"fine"}, {"ẞ bad \xff byte ﬁne", "ﬁne", false}},
      {"ﬁ\nx", {"i"}, {"ﬁ x", "ﬁ", false}},  // a match inside one rune's folding takes it whole
  };
  for (const Case& c : cases) EXPECT_EQ(SnippetIn(c.note, c.words), c.want) << c.note;
}

// The snippet of a word deep in a large note comes from the window around it.
TEST(SnippetInTest, LargeNotesGiveTheSameSnippetAsSmallOnes) {
  std::string big;
  for (int i = 0; i < 20'000; ++i) big += "Ünïcödé line with **marks** [[Link|label]]\n";
  big += "the needle here\n";
  PlainTexts plain = PlainTextsOf(big);
  SnippetMatch m = SnippetIn(plain, {"needle"});
  EXPECT_EQ(m.anchor, "needle");
  EXPECT_EQ(m.snippet, "\u2026 l Ünïcödé line with marks label the needle here");
  EXPECT_EQ(m, SnippetIn(big, {"needle"}));
}

TEST(SpanSnippetTest, Table) {
  const std::string note = "# T\n- first **item**\n\nsecond";
  EXPECT_EQ(SpanSnippet(note, 4, 20), "first item");
  EXPECT_EQ(SpanSnippet(note, -1, 5), "first item second");
  EXPECT_EQ(SpanSnippet(note, 5, 5), "first item second");
  EXPECT_EQ(SpanSnippet(note, 0, 999), "first item second");
  EXPECT_EQ(SpanSnippet("a   \n  b", 3, 5), "");
  EXPECT_EQ(SpanSnippet("x 東京 y", 3, 6), "東京");  // edges inside characters widen

  std::string longer;
  while (longer.size() < 300) longer += "ä\u0308 ";  // each unit: a letter with a combining mark
  std::string s = SpanSnippet(longer, 0, static_cast<int64_t>(longer.size()));
  ASSERT_TRUE(base::ValidUTF8(s));
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s.substr(s.size() - 4), " \u2026");
  EXPECT_LE(s.size(), 204u);
  EXPECT_EQ(s.substr(s.size() - 8, 4), "ä\u0308");  // the cut keeps each mark with its letter
}

TEST(SnippetAtTest, Table) {
  const std::vector<std::string_view> lines = {
      "- item [[Link]]",    // 0
      "  - nested",         // 1
      "",                   // 2
      "  ```",              // 3
      "  code",             // 4
      "  ```",              // 5
      "- next item",        // 6
      "plain line  ",       // 7
      "  - indented item",  // 8
      "\t\tdeeper",         // 9
      "  back out",         // 10
  };
  const std::vector<bool> fence = {false, false, false, true,  true, true,
                                   false, false, false, false, false};
  struct Case {
    size_t s;
    LineSnippet want;
  };
  const Case cases[] = {
      {0, {"- item [[Link]]\n  - nested\n\n  ```\n  code\n  ```", 0, 6}},
      {6, {"- next item", 6, 7}},
      {7, {"plain line", 7, 8}},
      {8, {"- indented item\n\tdeeper", 8, 10}},  // dedented by 2 columns, a tab counting 2
      {10, {"back out", 10, 11}},
      {4, {"code", 4, 5}},  // inside a fence: the line alone
  };
  for (const Case& c : cases) {
    LineSnippet got = SnippetAt(lines, fence, c.s);
    EXPECT_EQ(got.text, c.want.text) << c.s;
    EXPECT_EQ(got.first, c.want.first) << c.s;
    EXPECT_EQ(got.end, c.want.end) << c.s;
  }
}

}  // namespace
}  // namespace tavry::textindex
