/*
 * Checks headings, block ids, fragment matching and their JSON form, mostly through tables of
 * short notes with the expected result beside each. Expected positions are code points, not bytes,
 * so rows with accents, emoji or invalid bytes tell the two apart. Matching is tested both on
 * parsed text and on hand-built heading lists, which can hold display texts and levels without a
 * note around them.
 */
#include "wikilink/heading.h"

#include <gtest/gtest.h>

#include "base/quote.h"

namespace tavry::wikilink {
namespace {

RuneOffset R(int64_t n) { return RuneOffset{n}; }

TEST(Headings, Lines) {
  struct Case {
    std::string_view line;
    int64_t level;  // 0: no heading
    std::string_view text;
    // Bounds of the raw text in code points; not looked at when level is 0.
    int64_t start, end;
  };
  // In "# Title #" the text runs from 2 to 7, as the closing "#" follows a blank, while "# C#"
  // keeps its "#". In "# #" the second "#" closes the heading, which leaves an empty text at 2.
  // The byte-order mark is three bytes but one code point, so "Bom" starts at 3.
  const Case cases[] = {
      {"# Title #", 1, "Title", 2, 7},
      {"###### x", 6, "x", 7, 8},
      {"####### x", 0, "", 0, 0},
      {"   ## x", 2, "x", 6, 7},
      {"    ## x", 0, "", 0, 0},
      {"\t# x", 0, "", 0, 0},
      {"#Title", 0, "", 0, 0},
      {"#", 1, "", 1, 1},
      {"# #", 1, "", 2, 2},
      {"# C#", 1, "C#", 2, 4},
      {"# Title ##  \r", 1, "Title", 2, 7},
      {"#\tTabbed\t#\t", 1, "Tabbed", 2, 8},
      {"# a#", 1, "a#", 2, 4},
      {"\xEF\xBB\xBF# Bom", 1, "Bom", 3, 6},
      {"## é😀 x", 2, "é😀 x", 3, 7},
      {"# e\u0301\u0301 y", 1, "e\u0301\u0301 y", 2, 7},  // each combining mark counts one
      {"# \xFF bad", 1, "\uFFFD bad", 2, 7},
      // A final CR is the line ending of a CRLF note.
      {"#\r", 1, "", 1, 1},
      {"##\r", 2, "", 2, 2},
      {"## x\r", 2, "x", 3, 4},
      {"#\rx", 0, "", 0, 0},  // a CR inside the line is text
  };
  for (const Case& c : cases) {
    std::vector<Heading> hs = Headings(c.line);
    if (c.level == 0) {
      EXPECT_TRUE(hs.empty()) << base::Quote(c.line);
      continue;
    }
    // An ASSERT, because reading hs[0] from an empty list would be undefined.
    ASSERT_EQ(hs.size(), 1u) << base::Quote(c.line);
    EXPECT_EQ(hs[0].level, c.level) << base::Quote(c.line);
    EXPECT_EQ(hs[0].text, c.text) << base::Quote(c.line);
    EXPECT_EQ(hs[0].start, R(c.start)) << base::Quote(c.line);
    EXPECT_EQ(hs[0].end, R(c.end)) << base::Quote(c.line);
  }
}

TEST(Headings, SectionsAndFences) {
  // The lines start at 0, 4 and 9. "## B" does not end the section of "# A" but "# C" does, and it
  // ends that of "## B" too; the last section runs to the end of the text, 12.
  std::vector<Heading> hs = Headings("# A\n## B\n# C");
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].section_end, R(9));
  EXPECT_EQ(hs[1].section_end, R(9));
  EXPECT_EQ(hs[2].line_start, R(9));
  EXPECT_EQ(hs[2].section_end, R(12));

  // The "é" counts one, so the lines before "## B" take 2 + 4 + 6 + 4 = 16 code points, and the
  // "#" line inside the fence gives no heading.
  hs = Headings("é\n```\n# not\n```\n## B\n### C\n## D\n");
  ASSERT_EQ(hs.size(), 3u);
  EXPECT_EQ(hs[0].text, "B");
  EXPECT_EQ(hs[0].line_start, R(16));
  EXPECT_EQ(hs[0].section_end, R(27));
  EXPECT_EQ(hs[1].section_end, R(27));
  EXPECT_EQ(hs[2].section_end, R(32));
}

TEST(HeadingText, Inline) {
  struct Case {
    std::string_view raw, text;
  };
  // An empty alias falls back to the target, so "[[x|]]" gives "x". "===" loses one pair and keeps
  // the odd "=". A backslash stays before a letter but goes before punctuation or a symbol such as
  // "€".
  const Case cases[] = {
      {"See [[Projects/Alpha|the plan]] and **this**", "See the plan and this"},
      {"A [link](notes.md) <b>bold</b>", "A link bold"},
      {"![img](a.png) [[Note#Part]] [[x|]]", "img Note#Part x"},
      {"a_b _c_", "a_b c"},
      {"1\\. Intro", "1. Intro"},
      {"\\a \\\\ \\€", "\\a \\ €"},
      {"==hi== ~~no~~ a=b ~x", "hi no a=b ~x"},
      {"===", "="},
      {"`code`  \t spaced\u00a0out ", "code spaced out"},
      {"é_ü", "é_ü"},
      {"_😀_", "😀"},
      {"हि_न्दी _सूची_", "हि_न्दी सूची"},  // "_" after a vowel sign is inside the word
      {"cafe\u0301_x", "cafe\u0301_x"},
      {"<notatag", "<notatag"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeadingText(c.raw), c.text) << base::Quote(c.raw);
  EXPECT_EQ(HeadingKey("Été **Plan**"), "été plan");
}

// Takes each text as the finished display text, without passing it through HeadingText, and leaves
// the offsets at their defaults, so these cases depend on level and text alone.
std::vector<Heading> Levels(std::vector<std::pair<int64_t, std::string>> levels) {
  std::vector<Heading> out;
  for (auto& [level, text] : levels) out.push_back(Heading{level, text, {}, {}, {}, {}});
  return out;
}

TEST(MatchHeading, TextsAndPaths) {
  using Found = std::pair<int64_t, bool>;
  const Found none{-1, false};
  // A path may skip levels: level 3 directly under level 1 still counts as nested.
  EXPECT_EQ(MatchHeading(Levels({{1, "A"}, {3, "B"}}), "a#b"), (Found{1, true}));
  EXPECT_EQ(MatchHeading(Levels({{1, "B"}, {1, "A"}}), "a#b"), none);
  // The first "A" has no "B" below it, since the next "A" ends its section, so the search must go
  // on to the second.
  EXPECT_EQ(MatchHeading(Levels({{1, "A"}, {1, "A"}, {2, "B"}}), "a#b"), (Found{2, true}));
  EXPECT_EQ(MatchHeading(Levels({{1, "A"}, {2, "X"}, {1, "A"}, {2, "B"}}), "A#B"),
            (Found{3, true}));
  // The whole fragment is tried before it is split at "#", so the heading that holds a "#" wins
  // over the path "C", "basics".
  EXPECT_EQ(MatchHeading(Levels({{2, "C# basics"}, {1, "C"}, {2, "basics"}}), "C# basics"),
            (Found{0, true}));
  EXPECT_EQ(MatchHeading(Levels({{1, "Plan"}}), "**plan**"), (Found{0, true}));
  EXPECT_EQ(MatchHeading(Levels({{1, "Été"}}), "ÉTÉ"), (Found{0, true}));
  EXPECT_EQ(MatchHeading(Levels({{1, ""}}), ""), none);
  EXPECT_EQ(MatchHeading(Levels({{1, "A"}}), "#a#"), none);  // one key is no path
  EXPECT_EQ(MatchHeading(Levels({{1, "A"}, {2, "B"}, {3, "C"}}), "a#c"), (Found{2, true}));
  // "C" follows "B" at the same level, so it is not below it.
  EXPECT_EQ(MatchHeading(Levels({{1, "A"}, {2, "B"}, {2, "C"}}), "b#c"), none);
}

TEST(MatchHeading, FindsAHeadingByItsOwnText) {
  // Texts that HeadingText would change again: each heading is found by its own display text.
  using Found = std::pair<int64_t, bool>;
  // The first raw text displays as "Add a _config.yaml". Read again as a fragment, it loses the
  // "_" after the blank, so its key no longer equals that text.
  const char* raws[] = {"Add a \\_config.yaml", "\\_", "a \\*b\\*", "x\\`y", "\\=\\=z"};
  for (const char* raw : raws) {
    // The heading sits under "Intro" so that it can be looked up both alone and as the last piece
    // of a path.
    std::vector<Heading> hs = Headings(std::string("# Intro\n## ") + raw);
    ASSERT_EQ(hs.size(), 2u) << raw;
    EXPECT_EQ(MatchHeading(hs, hs[1].text), (Found{1, true})) << hs[1].text;
    EXPECT_EQ(MatchHeading(hs, "Intro#" + hs[1].text), (Found{1, true})) << hs[1].text;
  }
  // The key still comes first: an earlier heading read by its own text does not take it over.
  EXPECT_EQ(MatchHeading(Levels({{1, "_x"}, {1, "x"}}), "_x"), (Found{1, true}));
  EXPECT_EQ(MatchHeading(Levels({{1, "_x"}}), "_x"), (Found{0, true}));
  // "_" has an empty key, which must not match a heading whose text is empty.
  EXPECT_EQ(MatchHeading(Levels({{1, ""}}), "_"), (Found{-1, false}));
}

TEST(MatchHeading, ManyHeadingsOfOneText) {
  using Found = std::pair<int64_t, bool>;
  const Found none{-1, false};

  // Many headings of one text and a deep path: answered without trying every combination.
  std::vector<std::pair<int64_t, std::string>> many;
  // Levels run 1 to 6 over and over, so the first six headings form a full chain ending at index
  // 5. A seventh "x" would need a level 7, and so finds nothing.
  for (int i = 0; i < 3000; i++) many.push_back({1 + i % 6, "x"});
  EXPECT_EQ(MatchHeading(Levels(many), "x#x#x#x#x#y"), none);
  EXPECT_EQ(MatchHeading(Levels(many), "x#x#x#x#x#x"), (Found{5, true}));
  EXPECT_EQ(MatchHeading(Levels(many), "x#x#x#x#x#x#x"), none);
}

TEST(Blocks, Marks) {
  struct Case {
    std::string_view text;
    std::string_view id;  // "" when there is no block
    int64_t start, end, marker;
  };
  // In "- [x] done ^t1" the content starts at 6, after two characters of marker and four of box.
  // With three blanks before the mark, the content ends at 9 but the marker is 11, the last blank.
  // A mark alone on its line belongs to the paragraph above: "^p" at 13 still starts at 0.
  const Case cases[] = {
      {"Some text ^abc", "abc", 0, 9, 9},
      {"Some text   ^abc", "abc", 0, 9, 11},
      {"Some text ^abc \t", "abc", 0, 9, 9},
      {"- [x] done ^t1", "t1", 6, 10, 10},
      {"  1. item ^i", "i", 5, 9, 9},
      {"> quoted ^q", "q", 2, 8, 8},
      {"first\nsecond\n^p", "p", 0, 13, 13},
      {"para\n\nfirst\nsecond ^p", "p", 6, 18, 18},
      {"- a\n  more ^m", "m", 2, 10, 10},
      {"# Head\nnext ^n", "n", 7, 11, 11},
      {"é😀 ^é", "", 0, 0, 0},
      {"é😀 ^x-1", "x-1", 0, 2, 2},
      {"word^id", "", 0, 0, 0},
      {"text ^id\r", "id", 0, 4, 4},  // the CR of a CRLF line end
      {"a\r\ntext ^id\r\n", "id", 0, 7, 7},
      {"a\r\n\r\ntext ^id\r", "id", 5, 9, 9},
      {"text ^id\r\r", "", 0, 0, 0},
      {"text ^id more", "", 0, 0, 0},
      {"## Heading ^h", "", 0, 0, 0},
      {"```\ncode ^c\n```", "", 0, 0, 0},
      {"text ^", "", 0, 0, 0},
      {"^start", "start", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<Block> bs = Blocks(c.text);
    if (c.id.empty()) {
      EXPECT_TRUE(bs.empty()) << base::Quote(c.text);
      continue;
    }
    ASSERT_EQ(bs.size(), 1u) << base::Quote(c.text);
    EXPECT_EQ(bs[0], (Block{std::string(c.id), R(c.start), R(c.end), R(c.marker)}))
        << base::Quote(c.text);
  }
  std::vector<Block> two = Blocks("a ^x\nb ^y");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].start, R(0));  // the second line continues the first one's paragraph
}

TEST(MatchBlock, CaseFolded) {
  std::vector<Block> bs = Blocks("one ^abc\n\ntwo ^K-1\n");
  using Found = std::pair<int64_t, bool>;
  EXPECT_EQ(MatchBlock(bs, "^ABC"), (Found{0, true}));
  EXPECT_EQ(MatchBlock(bs, "^\u212A-1"), (Found{1, true}));  // the Kelvin sign folds to k
  // Without its "^" the fragment names no block; the last case shows that the whole id must match,
  // not just its beginning.
  EXPECT_EQ(MatchBlock(bs, "abc"), (Found{-1, false}));
  EXPECT_EQ(MatchBlock(bs, "^"), (Found{-1, false}));
  EXPECT_EQ(MatchBlock(bs, "^abcd"), (Found{-1, false}));
}

TEST(HeadingJson, FieldsInDeclaredOrder) {
  // The tag is missing from the text, but the offsets cover the raw "A <b>", hence an end of 7;
  // the line break makes the section end 8.
  std::vector<Heading> hs = Headings("# A <b>\n");
  std::vector<Block> bs = Blocks("text ^id-1\n");
  base::JsonWriter w;
  w.BeginArray().Value(hs[0]).Value(bs[0]).EndArray();
  EXPECT_EQ(w.Finish().value(),
            R"([{"level":1,"text":"A","start":2,"end":7,"lineStart":0,"sectionEnd":8},)"
            R"({"id":"id-1","start":0,"end":4,"marker":4}])");
}

}  // namespace
}  // namespace tavry::wikilink
