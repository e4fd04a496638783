/*
 * Checks the line diff against a table of small cases and against diff-match-patch itself. The
 * table pins trimming, cutting and the budget left over. The comparison runs a Python script that
 * writes its expected lines as JSON, with budget and time limit out of the way so that only the
 * diff counts.
 */
#include "reconcile/coordinator/catchup/line_diff.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavry::reconcile {
namespace {

using Lines = std::vector<std::string>;

TEST(LineDiff, TrimmedLinesWithinTheBudget) {
  struct Case {
    const char* name;
    std::string before, after;
    int budget;
    Lines added, removed;
    bool truncated;
    // The budget after the call. An edited line costs two, one on each side, so 80 becomes 78.
    int left;
  };
  const Case cases[] = {
      {"an edited line", "a\nb\nc\n", "a\nB\nc\n", 80, {"B"}, {"b"}, false, 78},
      {"trimmed, blanks skipped", "a\n", "a\n\n  x  \n\t\n", 80, {"x"}, {}, false, 79},
      // Line mode tells "a" from "a\n".
      {"no final line feed", "a", "a\nb", 80, {"a", "b"}, {"a"}, false, 77},
      {"budget runs out", "", "1\n2\n3\n", 2, {"1", "2"}, {}, true, 0},
      {"an empty budget lists nothing", "a\n", "b\n", 0, {}, {}, true, 0},
      {"a blank change needs no budget", "a\n", "a\n\n", 0, {}, {}, false, 0},
      {"cut at 240 runes",
       "",
       std::string(241, 'e') + "\n",
       80,
       {std::string(240, 'e') + "…"},
       {},
       false,
       79},
  };
  for (const Case& c : cases) {
    int budget = c.budget;
    LineChanges got = LineDiff(c.before, c.after, budget);
    EXPECT_EQ(got.added, c.added) << c.name;
    EXPECT_EQ(got.removed, c.removed) << c.name;
    EXPECT_EQ(got.truncated, c.truncated) << c.name;
    EXPECT_EQ(budget, c.left) << c.name;
  }
  // Runes, not bytes: 241 two-byte letters.
  std::string accents;
  for (int i = 0; i < 241; ++i) accents += "é";
  int budget = 1;
  // Each letter takes two bytes, so the 240 that are kept end at byte 480.
  EXPECT_EQ(LineDiff("", accents, budget).added, Lines{accents.substr(0, 480) + "…"});
}

// The lines Debian's python3-diff-match-patch (20200713) line mode adds and removes for generated
// texts; line_diff_oracle.py writes them. The oracle must be installed: a missing one fails.
TEST(LineDiff, TheSameLinesAsDiffMatchPatch) {
  // The process ID keeps test runs going on at the same time apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("catchup-oracle-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "expected.json").string();
  // The script's path is relative, so the test depends on the directory it is started from.
  const std::string command =
      "/usr/bin/python3 coordinator/catchup/line_diff_oracle.py '" + out + "' 2>&1";
  const int status = system(command.c_str());
  const nlohmann::json expected =
      status == 0 ? nlohmann::json::parse(std::ifstream(out)) : nlohmann::json();
  // Removed before the assertions, because a failed ASSERT leaves the test at once.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(status, 0) << command << " (is python3-diff-match-patch installed?)";
  // Without a minimum, an empty list of cases would pass unnoticed.
  ASSERT_GE(expected["cases"].size(), 300u);
  for (const nlohmann::json& c : expected["cases"]) {
    int budget = 1 << 20;
    // No deadline, so a slow machine cannot get a coarser diff than the expected one.
    LineChanges got =
        LineDiff(c["a"].get<std::string>(), c["b"].get<std::string>(), budget, std::nullopt);
    EXPECT_EQ(got.added, c["added"].get<Lines>()) << c["a"] << "\n-> " << c["b"];
    EXPECT_EQ(got.removed, c["removed"].get<Lines>()) << c["a"] << "\n-> " << c["b"];
  }
}

}  // namespace
}  // namespace tavry::reconcile
