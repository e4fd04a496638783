/*
 * Runs the usage store on real files in a folder of its own, with a clock moved by hand and a
 * poster that records each post and gives a fixed answer. Tests move the clock across days and
 * weeks, then check the state in memory, the text on disk or the recorded posts. Dropping the
 * store and opening it again on the same folder plays the part of a restart.
 */
#include "telemetry/usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/time_layout.h"
#include "telemetry/log_test_util.h"

namespace tavry::telemetry {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 24 * kHour;

int64_t At(const char* rfc3339) { return base::ParseTime(base::kRFC3339, rfc3339).value(); }

class UsageTest : public testing::Test {
 protected:
  void SetUp() override {
    // LocalDay depends on the time zone, so it is fixed: at UTC+14, 12:00Z on 20 December is
    // already the 21st and the expected dates would shift.
    setenv("TZ", "UTC", 1);
    tzset();
    // The process id keeps test programs that run at the same time out of each other's folders.
    dir_ = fs::path(testing::TempDir()) / ("tavry-usage-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Usage> Open(bool on) {
    // The clock reads `now_` at each call, so a test moves time for an open store by assigning to
    // it.
    return Usage::Open(dir_.string(), on, "linux", [this] { return now_.load(); });
  }
  std::string FileText() {
    auto text = base::ReadFile((dir_ / "usage.json").string());
    return text.ok() ? *text : "";
  }
  hubreports::Poster Answering(base::Result<void> answer) {
    return hubreports::Poster([this, answer](std::string_view path, const std::string& json) {
      // Recorded before the answer is given, so `posts_` counts failed attempts too.
      posts_.push_back(std::string(path) + " " + json);
      return answer;
    });
  }

  fs::path dir_;
  std::atomic<int64_t> now_{At("2026-12-20T12:00:00Z")};  // a Sunday, 2026-W51
  std::vector<std::string> posts_;
};

// Five days are seen, 20 to 24 December, twice each: the count stops at 3 while the last day moves
// on to the 24th.
TEST_F(UsageTest, OffCountsDaysAndNothingElse) {
  auto u = Open(false);
  u->Mark("notes");
  for (int i = 0; i < 5; ++i) {
    u->Seen();
    u->Seen();
    now_ += kDay;
  }
  UsageState st = u->State();
  EXPECT_EQ(st.days, 3);
  EXPECT_EQ(st.last_day, "2026-12-24");
  EXPECT_TRUE(st.week.empty());
  EXPECT_TRUE(st.features.empty());
  EXPECT_EQ(u->DaysSeen(), 3);
}

TEST_F(UsageTest, AWeekRollsIntoASortedReportOnTheMonday) {
  auto u = Open(true);
  u->Seen();
  // "Search" and "nosuch" are not known names and the second "search" is a repeat, so five marks
  // leave two features, in the order first marked.
  for (const char* f : {"search", "notes", "Search", "nosuch", "search"}) u->Mark(f);
  EXPECT_EQ(u->State().features, (std::vector<std::string>{"search", "notes"}));
  now_ = At("2026-12-21T08:00:00Z");  // Monday, 2026-W52
  u->Seen();
  UsageState st = u->State();
  ASSERT_EQ(st.pending.size(), 1u);
  EXPECT_EQ(st.pending[0],
            (hubreports::UsageReport{"2026-W51", "unknown", "linux", {"notes", "search"}}));
  EXPECT_EQ(st.week, "2026-W52");
  EXPECT_TRUE(st.active);
  EXPECT_TRUE(st.features.empty());

  // A week that ran but marked nothing gives an empty list; one without a run gives no report.
  now_ = At("2026-12-28T08:00:00Z");  // 2026-W53
  u->Seen();
  now_ = At("2027-01-11T08:00:00Z");  // 2027-W02, W01 skipped
  // Send rolls first, which makes W53 the third report and opens W02 inactive. Going back 28 days
  // gives 14 December, in W51, so the oldest report is just kept; the failed posts then remove
  // none.
  u->Send(Answering(base::Error::New("no connection")));
  st = u->State();
  ASSERT_EQ(st.pending.size(), 3u);
  EXPECT_EQ(st.pending[1].week, "2026-W52");
  EXPECT_TRUE(st.pending[1].features.empty());
  EXPECT_EQ(st.pending[2].week, "2026-W53");
  EXPECT_FALSE(st.active) << "Send alone does not make a week active";
  ASSERT_EQ(posts_.size(), 3u);
  EXPECT_EQ(posts_[1],
            "/v1/reports/usage "
            R"({"week":"2026-W52","version":"unknown","platform":"linux","features":[]})");
  for (const auto& r : st.pending) EXPECT_TRUE(r.Validate().ok()) << r.week;
}

TEST_F(UsageTest, AVersionSetMidWeekNamesThatWeek) {
  auto u = Open(true);
  u->Seen();
  EXPECT_EQ(u->State().version, "unknown");
  u->SetVersion("1.4 beta (2)");
  // SetVersion leaves the state alone; the roll inside Mark copies the version into the current
  // week.
  u->Mark("graph");
  EXPECT_EQ(u->State().version, "1.4-beta-2-");
  // Sunday plus two days is Tuesday of W52, so the next Seen closes W51.
  now_ += 2 * kDay;
  u->Seen();
  EXPECT_EQ(u->State().pending[0].version, "1.4-beta-2-");
  EXPECT_EQ(u->State().version, "1.4-beta-2-");
}

TEST_F(UsageTest, PendingWeeksOlderThanFourWeeksAreDropped) {
  auto u = Open(true);
  // Opening starts no week, so the first one counted is W47 although the clock stood in December.
  now_ = At("2026-11-18T12:00:00Z");  // Wednesday, 2026-W47
  u->Seen();
  now_ = At("2026-11-25T12:00:00Z");  // 2026-W48
  u->Seen();
  now_ = At("2026-12-22T12:00:00Z");  // 2026-W52; 28 days back is 2026-11-24, in W48
  u->Seen();
  UsageState st = u->State();
  // The limit includes its own week: W48 equals the oldest week kept and stays, while W47 sorts
  // before it and goes.
  ASSERT_EQ(st.pending.size(), 1u);
  EXPECT_EQ(st.pending[0].week, "2026-W48");
}

TEST_F(UsageTest, SendDropsWhatTheHubTookOrRefusedAndKeepsTheRest) {
  auto u = Open(true);
  u->Seen();
  now_ += 7 * kDay;
  u->Seen();
  // A plain error counts as passing trouble and keeps the report; the refusal below settles it, so
  // it is not posted again.
  u->Send(Answering(base::Error::New("telemetry: the hub answered 503")));
  EXPECT_EQ(u->State().pending.size(), 1u);
  u->Send(Answering(hubreports::Poster::Refused("404")));
  EXPECT_TRUE(u->State().pending.empty());
  EXPECT_EQ(posts_.size(), 2u);
  EXPECT_EQ(FileText().find("pending"), std::string::npos);

  u->SetOn(false);
  u->Send(Answering(base::Ok()));
  EXPECT_EQ(posts_.size(), 2u) << "nothing is posted while off";
}

TEST_F(UsageTest, TurningOffForgetsAndWritesAtOnce) {
  auto u = Open(true);
  u->Seen();
  u->Mark("tasks");
  now_ += 7 * kDay;
  u->Seen();
  ASSERT_NE(FileText().find("pending"), std::string::npos);
  u->SetOn(false);
  // The two days are the 20th and the 27th. Cleared members are left out of the text, so only the
  // days remain.
  EXPECT_EQ(FileText(), "{\n  \"days\": 2,\n  \"lastDay\": \"2026-12-27\"\n}");
  struct stat st;
  ASSERT_EQ(stat((dir_ / "usage.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Opening with reports off forgets what an earlier run left.
  u->SetOn(true);
  // Puts a week back on disk for the next opening to find. The day is still the 27th, so the count
  // stays 2.
  u->Seen();
  u.reset();
  u = Open(false);
  EXPECT_TRUE(u->State().week.empty());
  EXPECT_EQ(u->State().days, 2);
}

TEST_F(UsageTest, MarksWriteAtMostOnceAMinuteAndFlushWritesTheRest) {
  auto u = Open(true);
  // This write starts the minute; the two marks that follow at the same instant stay in memory.
  u->Seen();
  u->Mark("notes");
  u->Mark("search");
  EXPECT_EQ(FileText().find("search"), std::string::npos);
  now_ += 61'000;
  u->Mark("graph");
  EXPECT_NE(FileText().find("graph"), std::string::npos);
  // Falls within a minute of the write made for "graph", so it takes Flush to put it on disk.
  u->Mark("tasks");
  u->Flush();
  // Closed first, so that the features checked below come from the file alone.
  u.reset();
  u = Open(true);
  EXPECT_EQ(u->State().features, (std::vector<std::string>{"notes", "search", "graph", "tasks"}));
}

TEST_F(UsageTest, ADamagedFileIsSetAside) {
  // Covers text cut short, values out of range, a week that does not exist, a repeated feature,
  // features without a week, a version with a space, and a day of the wrong type or form.
  const char* cases[] = {
      "{\"week\": \"2026-W5",
      "{\"days\": 4}",
      "{\"days\": -1}",
      "{\"week\": \"2026-W54\"}",
      "{\"week\": \"2026-W51\", \"features\": [\"notes\", \"notes\"]}",
      "{\"features\": [\"notes\"]}",
      "{\"pending\": [{\"week\": \"2026-W51\", \"version\": \"a b\", \"platform\": \"linux\"}]}",
      "{\"lastDay\": 7}",
      "{\"lastDay\": \"yesterday\"}",
  };
  LogLines logged;
  std::vector<std::string>& log = logged.lines;
  for (const char* text : cases) {
    // Each case starts with an empty folder, so exactly one set-aside file must be found.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "usage.json") << text;
    log.clear();
    auto u = Open(true);
    EXPECT_EQ(u->State(), UsageState{}) << text;
    EXPECT_EQ(log.size(), 1u) << text;
    int aside = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      aside += e.path().filename().string().rfind("usage.json.broken-", 0) == 0;
    }
    EXPECT_EQ(aside, 1) << text;
    // The damaged file has left the path, so the store can write a new one there.
    u->Seen();
    EXPECT_NE(FileText().find("\"days\": 1"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tavry::telemetry
