/*
 * Checks the splitter against a table of replies and then its reuse after Finish. Each reply is
 * fed whole, which fixes what Feed may give before the end is known, and again in pieces, where
 * the lines in total must stay the same.
 */
#include "assist/internal/sentence_splitter.h"

#include <gtest/gtest.h>

#include "assist/streaming_test_util.h"

namespace tavry::assist::internal {
namespace {

using Lines = std::vector<std::string>;

TEST(SentenceSplitterTest, Table) {
  struct Case {
    const char* name;
    std::string reply;
    Lines at_feed;  // given out by one Feed of the whole reply
    // What Feed held back, because the text to come could still have changed it or because no mark
    // closed it.
    Lines at_finish;
  } cases[] = {
      {"a sentence, then the start of another", "It rained. Then", {"It rained."}, {"Then"}},
      {"markers stay in the sentence",
       "Done. [c1] [c2] Next one.",
       {"Done. [c1] [c2]"},
       {"Next one."}},
      {"a decimal number", "It costs 3.50 now. Ok", {"It costs 3.50 now."}, {"Ok"}},
      {"an abbreviation and a blank", "Ask Dr. Who", {"Ask Dr."}, {"Who"}},
      {"a mark as the last byte is held", "Wait!", {}, {"Wait!"}},
      {"a marker as the last byte is held", "Yes. [c3]", {}, {"Yes. [c3]"}},
      {"an unclosed bracket waits", "Yes. [c3", {}, {"Yes.", "[c3"}},
      {"a bracket that is no marker", "See.[note] more. Fine", {"See.[note] more."}, {"Fine"}},
      {"blank lines and a closed think block",
       "\n\n<think>plan. a. b.</think>\n A. B",
       {"A."},
       {"B"}},
      {"an unclosed think block gives nothing", "<think>plan. a. b.", {}, {}},
      {"a line break without a mark", "one\ntwo", {"one"}, {"two"}},
      {"a think opener that never came", "<thi", {}, {"<thi"}},
      {"a later think block is text", "A. <think>x</think> B.", {"A."}, {"<think>x</think> B."}},
      {"marks before a marker and text", "Oh.[c1]x. Y", {"Oh.[c1]x."}, {"Y"}},
      {"blanks and tabs between markers", "Go.  [c1]\t[c2]\nNext", {"Go.  [c1]\t[c2]"}, {"Next"}},
      {"a bracket closed lines later is no marker",
       "Go. [c1\n2] more. Z",
       {"Go.", "[c1", "2] more."},
       {"Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SentenceSplitter whole;
    EXPECT_EQ(whole.Feed(c.reply), c.at_feed);
    EXPECT_EQ(whole.Finish(), c.at_finish);
    // The split runs collect lines from several feeds and from Finish, so they are compared with
    // both lists joined.
    Lines all = c.at_feed;
    all.insert(all.end(), c.at_finish.begin(), c.at_finish.end());
    ForEverySplit(c.reply, [&](const std::vector<std::string_view>& pieces) {
      // A new splitter for each split, so no state passes from one to the next.
      SentenceSplitter s;
      Lines got;
      for (std::string_view p : pieces) {
        for (std::string& line : s.Feed(p)) got.push_back(line);
      }
      for (std::string& line : s.Finish()) got.push_back(line);
      EXPECT_EQ(got, all);
    });
  }
}

TEST(SentenceSplitterTest, FinishEmptiesForReuse) {
  SentenceSplitter s;
  // Leaves an unclosed thinking block held. Were it still there for the next Feed, "Fresh." would
  // count as thinking and nothing would come out.
  s.Feed("<think>a");
  EXPECT_TRUE(s.Finish().empty());
  EXPECT_EQ(s.Feed("Fresh. x"), Lines{"Fresh."});
}

}  // namespace
}  // namespace tavry::assist::internal
