/*
 * Checks what Log and Logf hand to the sink. Each test installs a sink that copies lines into a
 * local vector, logs, and clears the sink with nullptr before asserting. The sink holds the vector
 * by reference, so it must be gone before the vector is.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "re2/re2.h"

namespace tavry::base {
namespace {

TEST(LogTest, LinesCarryTheLocalTimePrefixAndOneNewline) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  Log("[sync] one");
  // This message ends in a newline and the one before it does not; both must come out with exactly
  // one.
  Logf("[index] {} notes\n", 3);
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(RE2::FullMatch(lines[0], R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[sync\] one\n)"))
      << lines[0];
  EXPECT_TRUE(RE2::FullMatch(lines[1], R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[index\] 3 notes\n)"))
      << lines[1];
}

// A message quoting a name of someone else's making can neither drive the terminal nor reorder
// the line.
TEST(LogTest, ControlsAreWrittenOut) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  Logf("[share] from {}", "Ann\x1b[2J\x07\x7f\u202Egpj.exe\tend\nnext");
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" [share] from Ann\\x1b[2J\\x07\\x7f[U+202E]gpj.exe\tend\nnext\n"))
      << lines[0];
}

TEST(LogTest, ConcurrentLinesStayWhole) {
  std::vector<std::string> lines;
  // The sink appends without a lock of its own, so the test counts on lines arriving one at a
  // time.
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  {
    // The jthreads join when this vector is destroyed at the closing brace, so all 4 * 50 lines
    // are in before the sink is cleared.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; t++) {
      threads.emplace_back([t] {
        for (int i = 0; i < 50; i++) Logf("[t{}] line {}", t, i);
      });
    }
  }
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 200u);
  for (const auto& line : lines) {
    EXPECT_TRUE(RE2::FullMatch(line, R"(\S+ \S+ \[t\d\] line \d+\n)")) << line;
  }
}

}  // namespace
}  // namespace tavry::base
