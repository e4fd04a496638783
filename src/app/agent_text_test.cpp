/*
 * Pins the exact output of the text forms, newlines included, with small literal bodies. The
 * failure cases check both the error kind and its full text, because the number of the failing
 * replacement is part of the message. Several cases repeat a write, or bring lines already
 * present, to show that nothing is added twice.
 */
#include "app/agent_text.h"

#include <gtest/gtest.h>

namespace tavry::app {
namespace {

TEST(ApplyEdits, InOrderEachExactlyOnce) {
  // "gamma beta" exists only after the first replacement, so this passes only if edits build on
  // each other. The zero-width space in the new text is removed and counted as one hidden
  // character.
  auto two = ApplyEdits("alpha beta", {{"alpha", "gamma"}, {"gamma beta", "delta\u200B"}});
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->body, "delta");
  EXPECT_EQ(two->counts.hidden, 1);

  struct Case {
    std::vector<Edit> edits;
    base::Error want;
    std::string text;
  };
  // All run on "a banana". In the first case two edits succeed ("canana", then "danana") and the
  // third still fails the call. "na" occurs twice, so it is refused rather than replaced at the
  // first place.
  const Case cases[] = {
      {{{"a b", "c"}, {"c", "d"}, {"zzz", "x"}},
       ErrNotInNote,
       "replacement 3: the text to replace is not in the note"},
      {{{"", "x"}}, ErrNotInNote, "replacement 1: the text to replace is not in the note"},
      {{{"na", "x"}},
       ErrInNoteTwice,
       "replacement 1: the text to replace is in the note more than once; give more of it"},
  };
  for (const Case& c : cases) {
    auto edited = ApplyEdits("a banana", c.edits);
    ASSERT_FALSE(edited.ok()) << c.text;
    EXPECT_TRUE(base::Is(edited.error(), c.want)) << c.text;
    EXPECT_EQ(edited.error().Text(), c.text);
  }
  // "aa" in "aaa" occurs once when occurrences may not overlap.
  EXPECT_EQ(ApplyEdits("aaa", {{"aa", "b"}})->body, "ba");
}

TEST(RunesOf, CountsCharactersNotBytes) {
  // "ë" is two bytes in UTF-8, so "sa" sits at byte 5 but at character 4.
  auto range = RunesOf("Zoë said hi", "sa");
  ASSERT_TRUE(range.ok());
  EXPECT_EQ(*range, (std::pair<int64_t, int64_t>{4, 6}));
  EXPECT_TRUE(base::Is(RunesOf("ab ab", "ab").error(), ErrInNoteTwice));
  EXPECT_TRUE(base::Is(RunesOf("ab", "x").error(), ErrNotInNote));
}

TEST(AppendUnder, Table) {
  struct Case {
    const char* name;
    std::string body, heading, text, want;
  };
  // Each `want` is the whole body. When the lines are already held, it equals the input byte for
  // byte, odd blanks included.
  const Case cases[] = {
      {"line already held, blanks around it", "# List\n\n## Shopping\n  - milk  \n- eggs\n",
       "shopping", "- milk", "# List\n\n## Shopping\n  - milk  \n- eggs\n"},
      {"lands before the next heading of its level", "# P\n\n## Tasks\n- a\n\n## Later\n- z\n",
       "Tasks", "- b", "# P\n\n## Tasks\n- a\n\n- b\n\n## Later\n- z\n"},
      {"a subsection stays inside", "# P\n\n## Tasks\n- a\n### Sub\n- s\n# Next\n", "Tasks", "- b",
       "# P\n\n## Tasks\n- a\n### Sub\n- s\n\n- b\n\n# Next\n"},
      {"section to the end", "# P\n\n## Tasks\n- a\n\n\n", "tasks", "- b",
       "# P\n\n## Tasks\n- a\n\n- b\n"},
      {"no such heading", "# P\n\ntext", "Log", "entry", "# P\n\ntext\n\n## Log\n\nentry\n"},
      {"the title is no section", "# Log\n\ntext\n", "Log", "entry",
       "# Log\n\ntext\n\n## Log\n\nentry\n"},
      {"closing marks and case", "# P\n\n## NOTES ##\nx\n", "notes", "y",
       "# P\n\n## NOTES ##\nx\n\ny\n"},
      {"no heading, at the end", "# P\n\nold\n", "", "new", "# P\n\nold\n\nnew\n"},
      {"no heading, lines held anywhere", "# P\n\nold\nnew\n", "", "new\n\nold",
       "# P\n\nold\nnew\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppendUnder(c.body, c.heading, c.text), c.want) << c.name;
}

TEST(Retitled, ReplacesOrAddsTheTitleLine) {
  EXPECT_EQ(Retitled("# Old\nbody", "New"), "# New\nbody");
  // A body that is only a title line gains a newline, while a first line that is no title is kept
  // below the new one.
  EXPECT_EQ(Retitled("# Old", "New"), "# New\n");
  EXPECT_EQ(Retitled("plain first line\nmore", "New"), "# New\n\nplain first line\nmore");
}

TEST(WithRelatedLine, OneLinePerLabel) {
  const std::string once = WithRelatedLine("# P\n\ntext\n", "Related", "[[A]]");
  EXPECT_EQ(once, "# P\n\ntext\n\nRelated: [[A]]\n");
  EXPECT_EQ(WithRelatedLine(once, "Related", "[[A]]"), once);
  // The loose comma and blank at the end of the line must not lead to a second comma.
  EXPECT_EQ(WithRelatedLine("x\nRelated: [[A]], \n", "Related", "[[B]]"),
            "x\nRelated: [[A]], [[B]]\n");
  // Only the last line is looked at, so another label starts a paragraph of its own.
  EXPECT_EQ(WithRelatedLine(once, "See also", "[[B]]"),
            "# P\n\ntext\n\nRelated: [[A]]\n\nSee also: [[B]]\n");
}

}  // namespace
}  // namespace tavry::app
