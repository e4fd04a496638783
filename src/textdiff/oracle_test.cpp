// Results compared with Debian's python3-diff-match-patch, which works on code points as this
// package does. oracle.py generates the texts (and takes real ones from recorded editing
// sessions) and writes what the Python library makes of them; every result here must be the
// same, operation for operation. The oracle must be installed: a missing one fails the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "textdiff/diff.h"
#include "textdiff/diff_test_util.h"
#include "textdiff/internal.h"
#include "textdiff/patch.h"

namespace tavry::textdiff {

namespace {

using nlohmann::json;

std::filesystem::path SharedDir() {
  const char* env = std::getenv("TAVRY_SHARED");
  return env != nullptr ? std::filesystem::path(env) : std::filesystem::path("../../../shared");
}

// Runs the oracle into a fresh temporary folder and reads what it wrote.
json RunOracle() {
  std::string dir = (std::filesystem::temp_directory_path() / "textdiff-oracle-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string out = dir + "/expected.json";
  const std::string command = "/usr/bin/python3 oracle.py '" + out + "' '" +
                              (SharedDir() / "bench-data/editing-traces").string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string messages;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) messages.append(buffer, n);
  const int status = pclose(pipe);
  json expected;
  if (status == 0) expected = json::parse(std::ifstream(out));
  std::filesystem::remove_all(dir);
  if (status != 0) {
    throw std::runtime_error("oracle.py failed (is python3-diff-match-patch installed?): " +
                             messages);
  }
  return expected;
}

const json& Expected() {
  static const json expected = RunOracle();
  return expected;
}

std::u32string Text(const json& j) { return ToCodePoints(j.get<std::string>()); }

Diffs ToDiffs(const json& j) {
  Diffs diffs;
  for (const json& d : j) diffs.push_back({static_cast<Op>(d[0].get<int>()), Text(d[1])});
  return diffs;
}

std::vector<Patch> ToPatches(const json& j) {
  std::vector<Patch> patches;
  for (const json& p : j) {
    patches.push_back({ToDiffs(p[4]), p[0].get<ptrdiff_t>(), p[1].get<ptrdiff_t>(),
                       p[2].get<ptrdiff_t>(), p[3].get<ptrdiff_t>()});
  }
  return patches;
}

// The oracle's time-out in seconds: 0 for none, otherwise one long enough never to be reached.
Deadline DeadlineOf(const json& c) {
  return DeadlineAfter(std::chrono::seconds(c["timeout"].get<int>()));
}

std::chrono::milliseconds TimeoutOf(const json& c) {
  return std::chrono::seconds(c["timeout"].get<int>());
}

TEST(OracleTest, DiffsMatch) {
  const json& cases = Expected()["cases"];
  ASSERT_GT(cases.size(), 300u);
  for (size_t i = 0; i < cases.size(); i++) {
    const json& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + " timeout " +
                 std::to_string(c["timeout"].get<int>()));
    const std::u32string a = Text(c["a"]), b = Text(c["b"]);
    const Diffs diff = DiffMain(a, b, {.check_lines = false, .deadline = DeadlineOf(c)});
    ASSERT_EQ(diff, ToDiffs(c["diff"]));
    ASSERT_EQ(DiffMain(a, b, {.check_lines = true, .deadline = DeadlineOf(c)}),
              ToDiffs(c["diff_lines"]));

    Diffs semantic = diff;
    DiffCleanupSemantic(semantic);
    ASSERT_EQ(semantic, ToDiffs(c["semantic"]));
    Diffs efficiency = diff;
    DiffCleanupEfficiency(efficiency);
    ASSERT_EQ(efficiency, ToDiffs(c["efficiency"]));
  }
}

TEST(OracleTest, PatchesMatch) {
  const json& cases = Expected()["cases"];
  for (size_t i = 0; i < cases.size(); i++) {
    const json& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + " timeout " +
                 std::to_string(c["timeout"].get<int>()));
    const std::vector<Patch> patches = PatchMake(Text(c["a"]), Text(c["b"]), TimeoutOf(c));
    ASSERT_EQ(patches, ToPatches(c["patches"]));
    const PatchResult result = PatchApply(patches, Text(c["c"]), TimeoutOf(c));
    ASSERT_EQ(ToUTF8(result.text), c["patched"].get<std::string>());
    ASSERT_EQ(result.applied, c["applied"].get<std::vector<bool>>());
  }
}

TEST(OracleTest, MatchesMatch) {
  const json& matches = Expected()["matches"];
  ASSERT_GT(matches.size(), 100u);
  for (size_t i = 0; i < matches.size(); i++) {
    const json& m = matches[i];
    SCOPED_TRACE("match " + std::to_string(i));
    EXPECT_EQ(internal::MatchMain(Text(m[0]), Text(m[1]), m[2].get<ptrdiff_t>()),
              m[3].get<ptrdiff_t>());
  }
}

}  // namespace
}  // namespace tavry::textdiff
