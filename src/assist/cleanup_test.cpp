/*
 * Tests the tidying task's limits and messages, then its verdict on whole replies, and last the
 * word comparison by itself. Each reply is fed in many different cuts to a new parser, which must
 * stay silent until Finish. The verdict is either cleaned text or a refusal, always followed by a
 * summary.
 */
#include "assist/cleanup.h"

#include <gtest/gtest.h>

#include "assist/prompts.h"
#include "assist/streaming_test_util.h"

namespace tavry::assist {
namespace {

TEST(CleanupTaskTest, TokenLimitAndPrompts) {
  // 100 bytes work out at 250 and are raised to 400; 8,000 work out at 4,200 and are cut to 4,000.
  EXPECT_EQ(CleanupTask(std::string(100, 'a'), false).MaxTokens(), 400);
  EXPECT_EQ(CleanupTask(std::string(1000, 'a'), false).MaxTokens(), 700);
  EXPECT_EQ(CleanupTask(std::string(8000, 'a'), false).MaxTokens(), 4000);
  std::vector<Message> plain = CleanupTask(" the cat is on the mat \n", false).Messages();
  EXPECT_EQ(plain[0].content, Prompt("cleanup"));
  EXPECT_EQ(plain[1].content, "Language: English\n\nthe cat is on the mat");
  // This text gets no language line, so the message is the text alone.
  std::vector<Message> tasks = CleanupTask("kot siedzi", true).Messages();
  EXPECT_EQ(tasks[0].content, Prompt("cleanup+tasks"));
  EXPECT_EQ(tasks[1].content, "kot siedzi");
}

TEST(CleanupTaskTest, Table) {
  // Ten of these words count, which allows three lost and three added. The first reply loses only
  // "need"; the fenced one adds only "markdown", as the backticks go but the word after them
  // stays.
  const std::string input =
      "called anna about the budget review we agreed on tuesday need to book the room";
  struct Case {
    const char* name;
    std::string input;
    std::string reply;
    const char* cleaned;  // null: refused
  } cases[] = {
      {"punctuation and task lines only", input,
       "Called Anna about the budget review. We agreed on Tuesday.\n\n- [ ] Book the room",
       "Called Anna about the budget review. We agreed on Tuesday.\n\n- [ ] Book the room"},
      {"a summary of four counted words added",
       "alpha bravo charlie delta echo foxtrot golf hotel india juliet",
       "Alpha bravo charlie delta echo foxtrot golf hotel india juliet. Overall these words "
       "matter greatly.",
       nullptr},
      {"a fenced reply", input,
       "```markdown\nCalled Anna about the budget review, we agreed on "
       "Tuesday, need to book the room.\n```",
       "markdown\nCalled Anna about the budget review, we agreed on Tuesday, need to book the "
       "room.\n"},
      {"a think block", input, "<think>plan the words</think>\n" + input, input.c_str()},
      {"a closing tag without its opener", input,
       "I will now carefully tidy these words</think>\n" + input, nullptr},
      {"no long word accepts anything", "a b c", "Totally different text here.",
       "Totally different text here."},
      {"an empty reply", "a b c", " `` ", nullptr},
      {"a changed number", "meet at 10 with anna", "Meet at 11 with Anna.", nullptr},
      {"a kept number", "meet at 10 with anna", "Meet at 10 with Anna.", "Meet at 10 with Anna."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CleanupTask task(c.input, false);
    bool same = true;
    std::vector<Result> first;
    ForEverySplit(c.reply, [&](const std::vector<std::string_view>& pieces) {
      std::unique_ptr<Parser> p = task.NewParser();
      std::vector<Result> got;
      // A piece shown early could not be taken back if the whole reply were then refused.
      for (std::string_view piece : pieces) EXPECT_TRUE(p->Feed(piece).empty());
      got = p->Finish();
      // A second Finish must give nothing, or the text would be delivered twice.
      EXPECT_TRUE(p->Finish().empty());
      // The first cut sets the pattern: the others are compared by number of results, and the
      // contents checked below are the first cut's.
      if (first.empty()) first = got;
      same = same && got.size() == first.size() && got.size() == 2;
    });
    EXPECT_TRUE(same);
    ASSERT_EQ(first.size(), 2u);
    // A refusal still carries a summary, with one dropped and nothing kept.
    if (c.cleaned == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Refusal>(first[0]));
      EXPECT_TRUE(std::get<Summary>(first[1]).refused);
      EXPECT_EQ(std::get<Summary>(first[1]).dropped, 1);
    } else {
      ASSERT_TRUE(std::holds_alternative<Cleaned>(first[0]));
      EXPECT_EQ(std::get<Cleaned>(first[0]).text, c.cleaned);
      EXPECT_EQ(std::get<Summary>(first[1]).sentences, 1);
    }
  }
}

// Ten counted words give a limit of 3. The first text loses two and adds three, so it just passes;
// the second adds four and fails though it loses none.
TEST(IsReflowTest, TenWordsAllowThree) {
  const char* input = "alpha bravo charlie delta echo foxtrot golf hotel india juliet";
  EXPECT_TRUE(IsReflow(input,
                       "Alpha bravo charlie delta echo foxtrot golf hotel. Three more "
                       "words."));  // 2 lost, 3 added
  EXPECT_FALSE(IsReflow(input,
                        "Alpha bravo charlie delta echo foxtrot golf hotel india juliet "
                        "kilo lima mike november"));
  // Space before the opening tag is allowed, and a block that is never closed is left as it
  // stands.
  EXPECT_EQ(internal::StripThink(" <think>x</think>rest"), "rest");
  EXPECT_EQ(internal::StripThink("<think>open"), "<think>open");
}

}  // namespace
}  // namespace tavry::assist
