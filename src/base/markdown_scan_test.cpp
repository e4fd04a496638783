#include "base/markdown_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quote.h"

namespace tavry::base {
namespace {

// One character per line: F for fenced, "." for not.
std::string Mask(std::vector<std::string_view> lines) {
  FenceState fence;
  std::string out;
  for (std::string_view line : lines) out += fence.Step(line) ? 'F' : '.';
  return out;
}

TEST(FenceState, OpensAndClosesOnRunsOfOneCharacter) {
  struct Case {
    std::vector<std::string_view> lines;
    std::string_view want;
  };
  const Case cases[] = {
      {{"a", "```js", "x", "```", "b"}, ".FFF."},
      {{"\t  ~~~~", "x", "~~~", "~~~~ ", "b"}, "FFFF."},  // a shorter run stays inside
      {{"```", "~~~", "```js", "````", "b"}, "FFFF."},    // tildes and an info string close nothing
      {{"``", "x"}, ".."},
      {{"```", "x", "y"}, "FFF"},  // never closed
      // A CRLF note: the CR is the line ending, so these fences close.
      {{"```\r", "x\r", "```\r", "b\r"}, "FFF."},
      {{"~~~\r", "x", "~~~ \t\r", "b"}, "FFF."},
      {{"```", "``` \rx", "b"}, "FFF"},  // a CR inside the line is text
      {{"```", "```\r\r", "b"}, "FFF"},  // only one CR is a line ending
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mask(c.lines), c.want) << Quote(std::string(c.lines[0]));
  }
}

TEST(LineContent, DropsOneFinalCarriageReturn) {
  EXPECT_EQ(LineContent("a\r"), "a");
  EXPECT_EQ(LineContent("a\r\r"), "a\r");
  EXPECT_EQ(LineContent("\ra"), "\ra");
  EXPECT_EQ(LineContent(""), "");
}

TEST(ForwardFinder, ReusesAnswersForGrowingPositions) {
  ForwardFinder f("a]]b]]", "]]");
  EXPECT_EQ(f.Find(0), 1u);
  EXPECT_EQ(f.Find(1), 1u);
  EXPECT_EQ(f.Find(2), 4u);
  EXPECT_EQ(f.Find(5), std::string_view::npos);
  EXPECT_EQ(f.Find(6), std::string_view::npos);
}

TEST(BacktickRuns, FindsRunsAndTheirPartners) {
  constexpr size_t kNone = std::string_view::npos;
  BacktickRuns runs;
  runs.Reset("x``a`b``c```");  // runs at 1-3, 4-5, 6-8, 9-12
  EXPECT_EQ(runs.RunAt(2), 0u);
  EXPECT_EQ(runs.RunAt(9), 3u);
  EXPECT_EQ(runs.Run(3).start, 9u);
  EXPECT_EQ(runs.Run(3).end, 12u);
  EXPECT_EQ(runs.NextOfLength(0, 2), 2u);
  EXPECT_EQ(runs.NextOfLength(0, 1), 1u);
  EXPECT_EQ(runs.NextOfLength(1, 1), kNone);
  EXPECT_EQ(runs.NextOfLength(3, 3), kNone);
  EXPECT_EQ(runs.FindRow(0, 3), 9u);
  EXPECT_EQ(runs.FindRow(10, 2), 10u);
  EXPECT_EQ(runs.FindRow(11, 2), kNone);
  runs.Reset("no ticks");  // a reused scanner forgets the last text
  EXPECT_EQ(runs.FindRow(0, 1), kNone);
}

}  // namespace
}  // namespace tavry::base
