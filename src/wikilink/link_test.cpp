/*
 * Pins down link parsing, fragment reading, link rewriting and tag naming with literal inputs and
 * results, so its tables are the working record of the edge cases the library keeps. Table tests
 * compare the inner texts a parse yields, which shows both what was found and in what order;
 * others compare whole values or offsets. The tests share no state and may run in any order.
 * Expected offsets are code points, so inputs with accents, emoji or invalid bytes have to be
 * counted by character, not by byte.
 */
#include "wikilink/link.h"

#include <gtest/gtest.h>

#include "base/quote.h"
#include "wikilink/internal/lines.h"
#include "wikilink/tag.h"

namespace tavry::wikilink {
namespace {

using Strings = std::vector<std::string>;

// The inner texts of a parse, a tag marked with a leading "tag:".
Strings Inners(std::string_view text) {
  Strings out;
  // A tag's inner text already begins with "#", so without the mark the link "[[#idea]]" and the
  // tag "#idea" would look alike in a table.
  for (const Link& l : Parse(text)) out.push_back((l.tag ? "tag:" : "") + l.inner);
  return out;
}

TEST(Parse, LinkFields) {
  // The brackets are characters 0 and 1 and the inner text has 18, so it runs from 2 to 20. The
  // alias stays in inner but is cut from name and segments.
  std::vector<Link> links = Parse("[[Note#Heading|Shown]]");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], (Link{"Note#Heading|Shown",
                            "Note#Heading",
                            {"Note#Heading"},
                            RuneOffset{2},
                            RuneOffset{20},
                            "Heading",
                            false,
                            false}));

  // "é" counts one although it is two bytes: with the space, the "!" and two brackets before it,
  // the inner text starts at 5, and its 11 characters end at 16.
  links = Parse("é ![[img.png|100]]");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].embed);
  EXPECT_EQ(links[0].inner, "img.png|100");
  EXPECT_EQ(links[0].name, "img.png");
  EXPECT_EQ(links[0].inner_start, RuneOffset{5});
  EXPECT_EQ(links[0].inner_end, RuneOffset{16});

  // One separator serves the whole target: "a/b > c" holds ">", so its slash stays inside the
  // first segment. " / " leaves two blank pieces, both dropped, so the link exists but has no
  // segments and an empty name.
  links = Parse("[[Projects › Alpha#Goals]] [[a/b > c]] [[ / ]]");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].segments, (Strings{"Projects", "Alpha#Goals"}));
  EXPECT_EQ(links[0].fragment, "Goals");
  EXPECT_EQ(links[1].segments, (Strings{"a/b", "c"}));
  EXPECT_TRUE(links[2].segments.empty());
  EXPECT_EQ(links[2].name, "");

  // A table cell escapes the alias separator: "\\|" separates as "|" does.
  links = Parse("| [[Note#Heading\\|Shown]] | [[Folder/Old\\|x]] |");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].segments, (Strings{"Note#Heading"}));
  EXPECT_EQ(links[0].fragment, "Heading");
  EXPECT_EQ(links[1].segments, (Strings{"Folder", "Old"}));
  // The alias starts at the backslash, not at the pipe, so cutting there leaves no stray backslash
  // on the target.
  EXPECT_EQ(AliasAt("a\\|b"), 1u);
  EXPECT_EQ(AliasAt("a|b\\|c"), 1u);
  EXPECT_EQ(AliasAt("a"), std::string_view::npos);

  // The strict reading refuses each of these: a space in the fragment, a "#" in first place, a
  // "^". Splits accepts all three.
  links = Parse("[[Note#My Heading]] [[#Intro]] [[Note#^b1]]");
  ASSERT_EQ(links.size(), 3u);
  for (const Link& l : links) EXPECT_EQ(l.fragment, "") << l.inner;
}

TEST(Parse, WhatMakesALink) {
  struct Case {
    std::string_view text;
    Strings want;
  };
  // The fence rows show that a closing line needs the opening character, at least as many of them,
  // and no text after: "~~~" leaves "~~~~" open and "```js" leaves "```" open, while "````" closes
  // "```". A fence that is not closed hides the rest of the note.
  const Case cases[] = {
      {"[[]] and [[a]b]]", {}},
      {"[[[a]]]", {"a"}},
      {"[[a]] [[b|c]] [[d", {"a", "b|c"}},
      {"[[a\nb]]", {}},
      {"`[[in code]]`", {}},
      {"``[[x]]`` ``` [[y]] ``` `a`[[z]]", {"z"}},
      {"`[[x]]`` [[y]]` [[z]]", {"z"}},  // runs pair by their length only
      {"` [[x]] `[[y]]`", {"y"}},        // the second tick closes, the third opens nothing
      {"unclosed ` [[x]]", {"x"}},
      {"[[a`b]] [[c]] `d", {"a`b", "c"}},  // a link's own ticks open no span
      {"[[a`b]] `[[c]]`", {"a`b"}},
      {"`open\n[[x]] on the next line`", {"x"}},  // a span ends with its line
      {"`#code` [[#x]] `[[#y]] #t` #u", {"#x", "tag:#u"}},
      {"```\n[[fenced]]\n```\n[[after]]", {"after"}},
      {"  \t~~~~ js\n[[x]]\n~~~\n[[y]]\n~~~~\n[[z]]", {"z"}},
      {"```\n[[x]]\n~~~\n[[y]]\n```js\n[[z]]\n````\n[[w]]", {"w"}},
      {"```\n[[never closed]]\n\n[[still]]", {}},
      {"``\n[[two ticks are no fence]]", {"two ticks are no fence"}},
      {"```\r\n[[x]]\r\n```\r\n[[after]]\r\n", {"after"}},  // CRLF: "```\r" closes
      {"#b [[a]]", {"tag:#b", "a"}},
      {"[[a]] #b [[c]] #d", {"a", "tag:#b", "c", "tag:#d"}},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed text tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(Inners(c.text), c.want) << base::Quote(c.text);
  EXPECT_FALSE(Parse("x [[a]]")[0].embed);
  // The link begins at the second bracket, so the character before it is "[", not the "!" that
  // would make it an embed.
  EXPECT_FALSE(Parse("[[[a]]]")[0].embed);
}

TEST(Parse, InlineTags) {
  struct Case {
    std::string_view text;
    Strings want;
  };
  // The rows accept a tag at the start of a line, after white space and after "(", and refuse one
  // after a letter, a "[" or an invalid byte. Backticks are read differently than for links: in
  // "`` #a ` #b" half of the longer run opens a span, whereas link spans pair runs of equal length
  // only.
  const Case cases[] = {
      {"#idea", {"tag:#idea"}},
      {"a\t#idea (#paren)", {"tag:#idea", "tag:#paren"}},
      {"x#idea C# [#idea]", {}},
      {"#ff0000 #bad #2024 # #", {}},
      {"#cafe #deadbeef #idea- #日本語",
       {"tag:#cafe", "tag:#deadbeef", "tag:#idea-", "tag:#日本語"}},
      {"`#code` [[#x]] [t](#y) [#z](u)", {"#x"}},
      {"# Heading", {}},
      {"#Title", {"tag:#Title"}},
      {"#a#b", {"tag:#a"}},
      {"#a\u00a0#b", {"tag:#a", "tag:#b"}},  // any Unicode white space may precede a tag
      {"\xFF#a", {}},
      {"``#a`` `#b`` #c``", {}},            // the rest of a run may open a shorter span
      {"`` #a ` #b", {"tag:#b"}},           // the second tick of "``" pairs with the lone one
      {"[[#a #b", {"tag:#b"}},              // "[[" unclosed: "[" then masks nothing either
      {"[x](#y #z", {"tag:#y", "tag:#z"}},  // no ")" closes the Markdown link
      // Dots join the levels of a hierarchical tag, not a sentence's end or a run of dots.
      {"#tags.feature.lookup, #idea. #a..b #v1.2 #.x",
       {"tag:#tags.feature.lookup", "tag:#idea", "tag:#a", "tag:#v1.2"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Inners(c.text), c.want) << base::Quote(c.text);

  // "é", the line break, the emoji and the space take 0 to 3, so "#" stands at 4; the tag's six
  // characters, the mark among them, end at 10.
  std::vector<Link> tags = Parse("é\n😀 #tag\u0301x");
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0], (Link{"#tag\u0301x",
                           "#tag\u0301x",
                           {"", "#tag\u0301x"},
                           RuneOffset{4},
                           RuneOffset{10},
                           "",
                           false,
                           true}));  // the combining mark continues the tag
}

TEST(Scripts, CombiningMarksStayInTheirWord) {
  // Vowel signs (Mc, Mn) and combining accents continue a tag after its first character.
  struct Case {
    std::string_view text;
    Strings want;
  };
  const Case cases[] = {
      {"#हिन्दी", {"tag:#हिन्दी"}},
      {"#বাংলা x", {"tag:#বাংলা"}},
      {"#தமிழ்", {"tag:#தமிழ்"}},
      {"#cafe\u0301 #e\u20DD", {"tag:#cafe\u0301", "tag:#e\u20DD"}},  // Mn, Me
      {"#\u0301x #-\u0301a", {"tag:#-\u0301a"}},                      // a mark never begins one
  };
  for (const Case& c : cases) EXPECT_EQ(Inners(c.text), c.want) << base::Quote(c.text);
  EXPECT_TRUE(IsTagName("#हिन्दी"));
  // The vowel sign that continues a tag in the line above cannot begin one.
  EXPECT_FALSE(IsTagName("#\u093F"));

  struct Key {
    std::string_view in, key, tag_for;
  };
  // In the fourth row Slug keeps "a", opens a gap at "-", drops the mark because a gap is open,
  // and writes a single "-" before "b". TagFor takes the same walk without lower-casing. In the
  // last row nothing is kept, and a bare "#" is no tag name, so both results are empty.
  const Key keys[] = {
      {"#हिन्दी", "हिन्दी", "#हिन्दी"},
      {"#Cafe\u0301 Crème", "cafe\u0301-crème", "#Cafe\u0301-Crème"},
      {"हिन्दी भाषा", "हिन्दी-भाषा", "#हिन्दी-भाषा"},
      {"#a-\u0301b", "a-b", "#a-b"},  // a mark after a gap sits on nothing kept
      {"\u0301", "", ""},
  };
  for (const Key& k : keys) {
    EXPECT_EQ(TagKey(k.in), k.key) << k.in;
    EXPECT_EQ(TagFor(k.in), k.tag_for) << k.in;
  }
}

TEST(Parse, OffsetsRunOnPastMultiByteTags) {
  // Each tag's code points are counted while it is read; what follows must start where it ends.
  std::vector<Link> links = Parse("#日本 #été [[ü]] #x\n(#ñ");
  // The loop below indexes `want` by link, so the count must be settled first; ASSERT stops the
  // test otherwise.
  ASSERT_EQ(links.size(), 5u);
  // "#日本" takes 0 to 2 and a space 3, so "#été" starts at 4. The line break at 17 counts one,
  // which puts "(" at 18 and the last tag at 19.
  std::pair<int64_t, int64_t> want[] = {{0, 3}, {4, 8}, {11, 12}, {15, 17}, {19, 21}};
  for (size_t i = 0; i < links.size(); i++) {
    EXPECT_EQ(links[i].inner_start, RuneOffset{want[i].first}) << links[i].inner;
    EXPECT_EQ(links[i].inner_end, RuneOffset{want[i].second}) << links[i].inner;
  }
}

TEST(Parse, OffsetsCountCodePointsOverInvalidBytes) {
  // Each invalid byte is one character; a truncated sequence is as many characters as bytes.
  std::string_view text = "\xE2\x82\n\xFF[[😀]] e\u0301 [[x]]";
  std::vector<Link> links = Parse(text);
  ASSERT_EQ(links.size(), 2u);
  // Two bytes of a cut sequence, the line break and the stray byte take 0 to 3, the brackets 4 and
  // 5.
  EXPECT_EQ(links[0].inner_start, RuneOffset{6});
  EXPECT_EQ(links[0].inner_end, RuneOffset{7});
  // "e" and its accent are two characters, 10 and 11, so "x" stands at 15 and its closing brackets
  // bring the total to 18.
  EXPECT_EQ(links[1].inner_start, RuneOffset{15});
  EXPECT_EQ(internal::CountRunes(text), 18);
}

TEST(Fragments, StrictAndLoose) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(BaseAndFragment("Note#Intro"), (Pair{"Note", "Intro"}));
  EXPECT_EQ(BaseAndFragment("Note#My Heading"), (Pair{"Note#My Heading", ""}));
  EXPECT_EQ(BaseAndFragment("Note#^b1"), (Pair{"Note#^b1", ""}));
  EXPECT_EQ(BaseAndFragment("#Intro"), (Pair{"#Intro", ""}));
  EXPECT_EQ(BaseAndFragment("Note #x"), (Pair{"Note #x", ""}));
  EXPECT_EQ(BaseAndFragment("Note#"), (Pair{"Note#", ""}));
  // The split is at the last "#", so the earlier one stays in the base.
  EXPECT_EQ(BaseAndFragment("C#a#b"), (Pair{"C#a", "b"}));

  EXPECT_EQ(Splits({"Note#My Heading"}), (std::vector<Split>{{{"Note"}, "My Heading"}}));
  EXPECT_EQ(Splits({"#Intro"}), (std::vector<Split>{{{}, "Intro"}}));
  EXPECT_EQ(Splits({"A", "Note#B#C"}),
            (std::vector<Split>{{{"A", "Note"}, "B#C"}, {{"A", "Note#B"}, "C"}}));
  // A leading "#" stands for the current note, which a path before it rules out; "#Intro" alone,
  // above, gives an empty base instead.
  EXPECT_EQ(Splits({"A", "#B"}), (std::vector<Split>{}));
  EXPECT_EQ(Splits({"Note #x\t#y"}), (std::vector<Split>{}));
  EXPECT_EQ(Splits({"Note#  "}), (std::vector<Split>{}));
  EXPECT_EQ(Splits({"Note#^b1"}), (std::vector<Split>{{{"Note"}, "^b1"}}));
  EXPECT_EQ(Splits({}), (std::vector<Split>{}));
}

TEST(Rewrite, NameTargetAndFragment) {
  EXPECT_EQ(ReplaceName("Folder/Old#Sec|Shown", "New", "Sec"), "Folder/New#Sec|Shown");
  // An empty fragment means none is known, so all of "Old#Sec" counts as the name and is replaced.
  EXPECT_EQ(ReplaceName("Old#Sec", "New", ""), "New");
  // The old separator picks the new one: ">" comes back as " › ", while "A / B" below is joined by
  // a bare "/".
  EXPECT_EQ(ReplaceName("A > B", "C", ""), "A › C");
  EXPECT_EQ(ReplaceName("A › B#x  |y", "C", "x"), "A › C#x|y");
  EXPECT_EQ(ReplaceName("A / B", "C", ""), "A/C");
  // The fragment matches despite the space before it, and is kept as written.
  EXPECT_EQ(ReplaceName("Old# Sec", "New", "Sec"), "New# Sec");
  // The target ends in a different fragment from the one given, so "#Other" goes with the old
  // name.
  EXPECT_EQ(ReplaceName("Old#Other", "New", "Sec"), "New");
  EXPECT_EQ(ReplaceName("Old#Sec\\|Shown", "New", "Sec"), "New#Sec\\|Shown");
  EXPECT_EQ(ReplaceTarget("a > b#x|y", {"c", "d"}, "x"), "c › d#x|y");
  EXPECT_EQ(ReplaceTarget("a/b", {"c", "d"}, ""), "c/d");
  EXPECT_EQ(ReplaceTarget("b#x", {"c", "d"}, "x"), "c/d#x");
  using Result = std::pair<std::string, bool>;
  EXPECT_EQ(ReplaceFragment("Note#Old|alias", "Old", "New"), (Result{"Note#New|alias", true}));
  EXPECT_EQ(ReplaceFragment("Note#Old|alias", "Other", "New"), (Result{"Note#Old|alias", false}));
  EXPECT_EQ(ReplaceFragment("Note#Old|alias", "Old", ""), (Result{"Note#Old|alias", false}));
  EXPECT_EQ(ReplaceFragment("#Old", "Old", "New"), (Result{"#New", true}));
  // A trailing space does not prevent the match but is lost in the result.
  EXPECT_EQ(ReplaceFragment("Note#My Old ", "My Old", "Mine"), (Result{"Note#Mine", true}));
}

TEST(Tags, NamesKeysAndTitles) {
  // Both lists hold names made only of hexadecimal digits, and length alone does not decide
  // between them: "#facade" is a tag while "#aaaaaa", just as long, is not.
  const std::string_view tags[] = {"#idea",  "#cafe", "#deadbeef", "#facade",
                                   "#idea-", "#a_1",  "#日本",     "#abcd"};
  const std::string_view not_tags[] = {"#",       "idea",      "#ff0000", "#bad", "#fff", "#FFF",
                                       "#aaaaaa", "#00ff00aa", "#2024",   "#-_",  "#a b", "#a\xFF"};
  for (std::string_view t : tags) EXPECT_TRUE(IsTagName(t)) << t;
  for (std::string_view t : not_tags) EXPECT_FALSE(IsTagName(t)) << base::Quote(t);

  EXPECT_EQ(TagKey("#Project Alpha"), "project-alpha");
  EXPECT_EQ(TagKey("project-alpha"), "project-alpha");
  EXPECT_EQ(TagKey("#Project_Alpha"), "project-alpha");
  // A run of dropped characters writes one "-", and only between two kept ones, so doubled hyphens
  // collapse and those at either end vanish.
  EXPECT_EQ(TagKey("#project--alpha"), "project-alpha");
  EXPECT_EQ(TagKey("#-a-"), "a");
  EXPECT_EQ(TagKey("#Weekly_Review"), "weekly-review");
  EXPECT_EQ(TagKey("#ÉTÉ٣"), "été٣");
  EXPECT_EQ(TagKey("#--"), "");
  EXPECT_EQ(TagFor("Weekly review!"), "#Weekly-review");
  EXPECT_EQ(TagFor("  a  b "), "#a-b");
  // The underscore is kept as such; the hyphen is a gap that is written as a hyphen again.
  EXPECT_EQ(TagFor("snake_case-x"), "#snake_case-x");
  // The slug itself is not empty, but "#2024" fails IsTagName, so no tag is offered.
  EXPECT_EQ(TagFor("2024"), "");
  EXPECT_EQ(TagFor("ff0000"), "");
  EXPECT_EQ(TagFor("!!"), "");
  EXPECT_EQ(TagKey("#tags.feature.lookup"), TagKey("tags.feature.lookup"));
  // The old tag holds a dot, so the dots of the new name are kept.
  EXPECT_EQ(RenamedTag("#tags.feature.lookup", "tags.feature.search", "tags.feature.lookup"),
            "#tags.feature.search");
  EXPECT_EQ(RenamedTag("#tags.feature.lookup", "Search tools", "tags.feature.lookup"),
            "#Search-tools");
  // The old tag has no dot, so the name goes through TagFor, where the dot of "v2.0" is a gap like
  // the space.
  EXPECT_EQ(RenamedTag("#project-alpha", "v2.0 plan", "Project Alpha"), "#v2-0-plan");
  EXPECT_EQ(TitleOfTag("#weekly-review"), "weekly review");
  // Only hyphens become spaces; underscores and case stay.
  EXPECT_EQ(TitleOfTag("#Weekly_Review"), "Weekly_Review");
  EXPECT_EQ(TitleOfTag("#-a-"), "a");
}

}  // namespace
}  // namespace tavry::wikilink
