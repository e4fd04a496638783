/*
 * Checks the person and title mention searches along with the code-span and masking helpers.
 * Person mentions are built by one helper around fixed ids and measured in code points, while
 * title mentions are measured in bytes, so expected numbers cannot be carried from one kind to the
 * other. The helper tests draw a line with one mark per byte, which makes a span that is off by
 * one visible.
 */
#include "wikilink/mention.h"

#include <gtest/gtest.h>

#include "base/quote.h"
#include "wikilink/internal/masks.h"

namespace tavry::wikilink {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kOther = "ffffffffffffffffffffffffffffffff";

// Around the caption stand 49 characters: "[", "](", the 13 of the scheme, the 32 of the id and
// ")". The expected ends below rest on this sum.
std::string Mentioning(std::string_view caption, std::string_view id = kId) {
  std::string out = "[";
  out.append(caption).append("](tavry-person:").append(id).append(")");
  return out;
}

TEST(ParseMentions, WhatMakesAMention) {
  std::vector<Mention> ms = ParseMentions("é\nAsk " + Mentioning("Team lead") + " now");
  ASSERT_EQ(ms.size(), 1u);
  // "é", the line break and "Ask " take 0 to 5, so the mention opens at 6; 49 characters and the
  // nine of the caption end it at 64.
  EXPECT_EQ(ms[0], (Mention{kId, "Team lead", RuneOffset{6}, RuneOffset{64}}));

  // Invalid bytes, an emoji and a combining mark before the mention each count one per character.
  ms = ParseMentions("\xFF\xE2\x82😀e\u0301 " + Mentioning("x"));
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].start, RuneOffset{7});
  EXPECT_EQ(ms[0].end, RuneOffset{57});

  struct Case {
    std::string text;
    std::vector<std::string> captions;
  };
  // An id of 31 digits or with capitals is refused. A caption cannot hold a bare "[", so in the
  // "[outer" row the match begins at the inner bracket; an escaped one is allowed and keeps its
  // backslash.
  const Case cases[] = {
      {Mentioning("a", kId.substr(1)), {}},
      {Mentioning("a", "0123456789ABCDEF0123456789abcdef"), {}},
      {"[a\n](tavry-person:" + kId + ")", {}},
      {Mentioning("a\\]b"), {"a\\]b"}},
      {Mentioning(""), {""}},
      {Mentioning("x\xFFy"), {"x\xFFy"}},
      {"`" + Mentioning("code") + "` and " + Mentioning("real"), {"real"}},
      {"``" + Mentioning("code") + "`` `", {}},
      {"` " + Mentioning("after a lone tick"), {"after a lone tick"}},
      {"```\n" + Mentioning("fenced") + "\n```\n" + Mentioning("out"), {"out"}},
      {"[outer " + Mentioning("inner") + "]", {"inner"}},
      {"[a\\[b](tavry-person:" + kId + ")", {"a\\[b"}},
      {"no scheme here [a](b)", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> captions;
    for (const Mention& m : ParseMentions(c.text)) captions.push_back(m.caption);
    EXPECT_EQ(captions, c.captions) << base::Quote(c.text);
  }
}

TEST(ParseMentions, IdsInOrderOfFirstMention) {
  std::string text = Mentioning("A") + " " + Mentioning("B", kOther) + "\n" + Mentioning("A again");
  // The third mention repeats the first id and adds nothing.
  EXPECT_EQ(MentionedIDs(text), (std::vector<std::string>{kId, kOther}));
  EXPECT_TRUE(MentionedIDs("").empty());
}

TEST(CodeSpanTest, Runs) {
  // Each byte of the line shown as "c" inside a code span, "." outside; one test reused.
  internal::CodeSpanTest code;
  auto covered = [&](std::string_view line) {
    // Covers answers for the line last given to Reset, which must leave nothing of the previous
    // line behind.
    code.Reset(line);
    std::string out;
    for (size_t i = 0; i < line.size(); i++) out += code.Covers(i) ? 'c' : '.';
    return out;
  };
  EXPECT_EQ(covered("a `b` c"), "..ccc..");
  EXPECT_EQ(covered("``a`b``"), "ccccccc");
  EXPECT_EQ(covered("`` a ` b"), "........");
  // The run of two is passed over inside a span opened by one tick; the next single tick closes
  // it.
  EXPECT_EQ(covered("` a `` b ` c"), "cccccccccc..");
  EXPECT_EQ(covered("`a` b `c`"), "ccc...ccc");
  EXPECT_EQ(covered("plain"), ".....");
}

TEST(MaskNonProse, Masks) {
  // Masked bytes become NUL and the length stays the same, so a position in the result is the same
  // position in the line.
  auto shown = [](std::string_view line) {
    std::string out = internal::MaskNonProse(line);
    for (char& c : out) {
      if (c == '\0') c = '.';
    }
    return out;
  };
  EXPECT_EQ(shown("a `b` c"), "a ... c");
  // CodeSpanTest would not pair these runs, since their lengths differ.
  EXPECT_EQ(shown("a ``b``` c"), "a .....` c");  // the first two of three ticks close
  EXPECT_EQ(shown("a ``b c"), "a ``b c");
  EXPECT_EQ(shown("x ![[img]] y"), "x ........ y");
  EXPECT_EQ(shown("x [[open y"), "x [[open y");
  EXPECT_EQ(shown("x ![t](u) y"), "x ....... y");
  // The space parts "[t]" from "(u)", so this is no Markdown link and stays prose.
  EXPECT_EQ(shown("x [t] (u) y"), "x [t] (u) y");
  EXPECT_EQ(shown("x <b>y</b>"), "x ...y....");
  EXPECT_EQ(shown("go https://e.x/a?b=c now"), "go ................. now");
  // The no-break space ends the address, and both its bytes stay.
  EXPECT_EQ(shown("http://a\u00a0b"), "........\u00a0b");
  EXPECT_EQ(shown("x < y"), "x < y");
}

TEST(TitleMentions, Keys) {
  EXPECT_EQ(TitleKey("  My   Note "), "my note");
  EXPECT_EQ(TitleKey("ÉTÉ\tà\u3000Paris"), "été à paris");
  EXPECT_EQ(TitleKey(""), "");
}

std::vector<std::string> Found(std::string_view text, std::string_view title) {
  std::vector<std::string> out;
  for (const TitleMention& m : FindTitleMentions(text, title)) {
    // Title offsets are bytes, so they can cut the text directly.
    out.push_back(std::string(text.substr(m.start.value, m.end.value - m.start.value)));
  }
  return out;
}

TEST(TitleMentions, Occurrences) {
  std::string_view line = "see my  note, and [[My Note]] or `my note`";
  std::vector<TitleMention> ms = FindTitleMentions(line, "My Note");
  ASSERT_EQ(ms.size(), 1u);
  // The match covers both spaces between the words, though the title has one; the other two
  // occurrences are in a link and in code.
  EXPECT_EQ(ms[0], (TitleMention{ByteOffset{4}, ByteOffset{12}, ByteOffset{0}, ByteOffset{42}}));

  ms = FindTitleMentions("# Note\nNote again", "Note");
  ASSERT_EQ(ms.size(), 1u);
  // The heading on the first line is skipped, and the line bounds are those of the second line, 7
  // to 17.
  EXPECT_EQ(ms[0], (TitleMention{ByteOffset{7}, ByteOffset{11}, ByteOffset{7}, ByteOffset{17}}));

  ms = FindTitleMentions("é Café!", "Café");
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].start, ByteOffset{3});  // "é" is two bytes, one character
  EXPECT_EQ(ms[0].end, ByteOffset{8});

  struct Case {
    std::string_view text, title;
    std::vector<std::string> want;
  };
  // Fences are simpler here than in Parse: "~~~" ends one opened by "```", so the second "Note" in
  // the first row is found. Blank lines before a "# " heading do not stop it from being the title,
  // but "Intro" does. In "a a a" the second match would share the middle word, so there is one.
  const Case cases[] = {
      {"```\nNote\n~~~\nNote", "Note", {"Note"}},
      {"\n\n# Note\nNote", "Note", {"Note"}},
      {"Intro\n# Note", "Note", {"Note"}},
      {"note notes Notebook NOTE", "note", {"note", "NOTE"}},
      {"(Draft) Draft", "(Draft)", {}},
      {"a a a", "a a", {"a a"}},
      {"x2 x²", "x²", {"x²"}},
      {"see https://note.example note", "note", {"note"}},
      {"note\xFFnote", "note", {"note", "note"}},
      {"My,Note my, note", "My, Note", {"my, note"}},
      {"anything", "!!", {}},
      // A combining mark stays in its word: no match inside a longer word, and a title written
      // with one is found.
      {"हिन्दीभाषा हिन्दी", "हिन्दी", {"हिन्दी"}},
      {"cafe\u0301s cafe\u0301 CAFE\u0301", "cafe\u0301", {"cafe\u0301", "CAFE\u0301"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(c.text, c.title), c.want) << base::Quote(c.text) << " " << c.title;
  }
}

}  // namespace
}  // namespace tavry::wikilink
