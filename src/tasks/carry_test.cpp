/*
 * Exercises listing the open tasks that can leave a note and then taking one out. Both calls
 * address a task by its ordinal in the note and describe it by its dedented block, so the block
 * from the listing is what the removal must be given back. The expected notes pin down which blank
 * line goes with a block and how line endings survive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.h"
#include "tasks/tasks.h"

namespace tavry::tasks {
namespace {

using base::Result;

TEST(Carryable, OpenTasksWithTheirSubLines) {
  const std::string note =
      "- [ ] parent\n"
      "  - [ ] child\n"
      "\n"
      "    more\n"
      "\n"
      "- [x] done\n"
      "  - [ ] under done\n"
      "> - [ ] quoted\n"
      "\t- [ ] tabbed\n"
      "\t\tsub\n"
      "  odd\n"
      "- [ ] last\n"
      "\n";
  // Ordinals count checked, nested and quoted tasks too, hence the gaps: child is 1, done is 2 and
  // quoted is 4. The child has no entry because it lies in the parent's block, while the open task
  // under a done one stands alone.
  std::vector<Carry> want = {
      {0, "parent", "- [ ] parent\n  - [ ] child\n\n    more"},
      {3, "under done", "- [ ] under done"},
      {5, "tabbed", "- [ ] tabbed\n\tsub"},
      {6, "last", "- [ ] last"},
  };
  EXPECT_EQ(Carryable(note), want);
}

TEST(Carryable, CrlfLineEndsStayOutOfTheBlockAndInTheNote) {
  const std::string note = "a\r\n- [ ] t\r\n  sub\r\n\r\nb\r\n";
  std::vector<Carry> want = {{0, "t", "- [ ] t\n  sub"}};
  EXPECT_EQ(Carryable(note), want);
  Result<Taken> taken = Take(note, 0, "t", "- [ ] t\n  sub");
  ASSERT_TRUE(taken.ok()) << taken.error().Text();
  EXPECT_EQ(taken->text, "a\r\n\r\nb\r\n");
}

TEST(Carryable, DedentsByTheTaskLinesPrefix) {
  const std::string note =
      "  - [ ] t\n"
      "      deeper\n"
      "\t  tab\n"
      "   \n"
      "   three";
  // The task line is indented by two bytes, so up to two white space bytes come off each following
  // line. A tab counts as one: "\t  tab" becomes " tab".
  std::vector<Carry> got = Carryable(note);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].block, "- [ ] t\n    deeper\n tab\n \n three");
}

TEST(Take, RemovesTheBlockAndOneBlankLine) {
  struct Case {
    std::string note;
    int64_t ordinal;
    std::string want_text, want_block;
  };
  // The blank line after the block goes only if a blank line or the note's start precedes it; in
  // the third case "a" precedes it, so it stays.
  const Case cases[] = {
      {"a\n\n- [ ] t\n  sub\n\nb", 0, "a\n\nb", "- [ ] t\n  sub"},
      {"- [ ] t\n\nb", 0, "b", "- [ ] t"},
      {"a\n- [ ] t\n\nb", 0, "a\n\nb", "- [ ] t"},
      {"a\n\n- [ ] t", 0, "a\n", "- [ ] t"},
      {"- [ ] t", 0, "", "- [ ] t"},
      {"- [ ] t\n", 0, "", "- [ ] t"},
      {"- [x] a\n  - [ ] b\n    c\n- [ ] d", 1, "- [x] a\n- [ ] d", "- [ ] b\n  c"},
  };
  for (const Case& c : cases) {
    std::vector<Task> tasks = Parse(c.note);
    ASSERT_LT(static_cast<size_t>(c.ordinal), tasks.size());
    Result<Taken> got = Take(c.note, c.ordinal, tasks[c.ordinal].text, c.want_block);
    ASSERT_TRUE(got.ok()) << base::Quote(c.note) << got.error().Text();
    EXPECT_EQ(got->text, c.want_text) << base::Quote(c.note);
    EXPECT_EQ(got->block, c.want_block) << base::Quote(c.note);
  }
}

TEST(Take, RefusesQuotesAndChangedBlocks) {
  const std::string note = "> - [ ] quoted\n- [ ] t\n  sub";
  Result<Taken> quoted = Take(note, 0, "quoted", "- [ ] quoted");
  ASSERT_FALSE(quoted.ok());
  EXPECT_TRUE(Is(quoted.error(), ErrCannotCarry));
  EXPECT_EQ(quoted.error().Text(), "tasks: this task cannot be carried");

  // The text matches but the block has since gained "  sub", so the block comparison refuses it.
  Result<Taken> stale = Take(note, 1, "t", "- [ ] t");
  ASSERT_FALSE(stale.ok());
  EXPECT_TRUE(Is(stale.error(), ErrTaskChanged));
  EXPECT_TRUE(Is(Take(note, 1, "x", "- [ ] t\nsub").error(), ErrTaskChanged));
  EXPECT_TRUE(Is(Take(note, 2, "t", "").error(), ErrNoTask));
}

}  // namespace
}  // namespace tavry::tasks
