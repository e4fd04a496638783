/*
 * Checks how words become levels and that debug lines appear only at the debug level, catching
 * them with a log sink.
 */
#include "vlog/vlog.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavry::vlog {
namespace {

TEST(VlogTest, ParseLevelReadsTheKnownWords) {
  struct Case {
    std::string_view word;
    Level level;
    bool known;
  } cases[] = {
      {"info", 0, true},  {"normal", 0, true}, {"  DEBUG ", 1, true}, {"Verbose", 1, true},
      {"trace", 1, true}, {"warn", 0, false},  {"", 0, false},        {"debug2", 0, false},
  };
  for (const auto& c : cases) {
    ParsedLevel got = ParseLevel(c.word);
    EXPECT_EQ(got.level, c.level) << c.word;
    EXPECT_EQ(got.known, c.known) << c.word;
  }
  EXPECT_EQ(LevelString(1), "debug");
  EXPECT_EQ(LevelString(0), "info");
  // Only 1 is named debug, although Debugging() is true for 7 as well.
  EXPECT_EQ(LevelString(7), "info");
}

TEST(VlogTest, DebugfWritesOnlyAtTheDebugLevel) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  SetLevel(kInfo);
  EXPECT_FALSE(Debugging());
  Debugf("[sync] {}", "hidden");
  SetLevel(kDebug);
  EXPECT_TRUE(Debugging());
  Debugf("[sync] pushed {} changes", 3);
  // Level and sink are process-wide, and the sink refers to the local lines, so both are reset
  // before the checks.
  SetLevel(kInfo);
  base::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" [sync] pushed 3 changes\n")) << lines[0];
}

}  // namespace
}  // namespace tavry::vlog
