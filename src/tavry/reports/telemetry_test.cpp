/*
 * Runs the telemetry over a temporary folder, a fake hub and a clock that the tests move by hand.
 * A test records problems or marks features, takes them through Question, Answer and Pass, then
 * checks the requests the hub got and the state left behind. Destroying a telemetry and starting
 * another over the same folder stands for a restart of the program, so what the second one sees
 * has to come from the folder. Answer posts in the background and its request must be waited for,
 * while Pass has finished posting when it returns.
 */
#include "tavry/reports/telemetry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hubaccount/fake_hub_test_util.h"
#include "tavry/reports/crash_output.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using hubaccount::hubtest::FakeHub;
using namespace std::chrono_literals;

// In milliseconds, the unit of the test's clock.
constexpr int64_t kDay = 24 * 60 * 60 * 1000;
// Wednesday 16 December 2026, noon UTC.
constexpr int64_t kStart = int64_t{1797422400} * 1000;

// The JSON text without the blanks and line breaks between its tokens: the bytes a compact
// writer gives for the same values.
std::string Compact(std::string_view json) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      out += c;
      // An escape is copied as a pair, so that an escaped quote does not end the string: in {"a":
      // "x\" y"} the blank after the colon goes and the one before the y stays.
      if (c == '\\' && i + 1 < json.size()) {
        out += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
      out += c;
    }
  }
  return out;
}

// The posts the hub took so far, once `n` have come or 30 s have passed.
std::vector<FakeHub::Request> WaitForPosts(FakeHub& hub, size_t n) {
  // Real time, whatever now_ says. When it runs out the result holds fewer than n posts, and
  // checking the size is left to the test.
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (hub.Requests().size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  return hub.Requests();
}

class TelemetryTest : public testing::Test {
 protected:
  void SetUp() override {
    // Days and weeks must not depend on the machine's time zone; tzset makes the C library take up
    // the new TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    // The process id and the test's name keep tests that run side by side out of each other's
    // folders. An earlier process may have had the same id, hence the removal first.
    dir_ = fs::path(testing::TempDir()) /
           ("tavry-telemetry-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A telemetry over the folder, posting to the hub, on the test's clock; `choice` is the
  // settings' "usageReports".
  std::unique_ptr<Telemetry> Start(std::optional<bool> choice = std::nullopt) {
    // Kept in a member that usage_choice reads at each call. Start() without an argument therefore
    // sets the choice back to unanswered.
    choice_ = choice;
    TelemetrySetup s;
    s.folder = dir_.string();
    s.home = "/home/user";
    s.vault_folders = [] { return std::vector<std::string>{"/home/user/Notes"}; };
    s.vault_states = [this] { return vaults_; };
    s.usage_choice = [this] { return choice_; };
    s.post = hubreports::HTTPPoster(hub_.URL());
    s.clock = [this] { return now_.load(); };
    return std::make_unique<Telemetry>(std::move(s));
  }
  // Three runs on three days: the usage question is due once the user never answered.
  void SeenThreeDays() {
    for (int i = 0; i < 3; ++i) {
      // The telemetry is a temporary that ends with this statement, so each run is over before the
      // clock moves. From kStart the runs fall on 16, 17 and 18 December, and the run after them
      // on the 19th. Passing choice_ keeps the choice as it was.
      Start(choice_);
      now_ += kDay;
    }
  }

  // Declared before every telemetry a test makes, so that they outlive its tasks.
  FakeHub hub_;
  // Atomic because the telemetry's own tasks may read the clock while the test moves it.
  std::atomic<int64_t> now_{kStart};
  std::optional<bool> choice_;
  std::vector<OpenVaultState> vaults_;
  fs::path dir_;
};

TEST_F(TelemetryTest, CrashOfTheLastRunIsAskedFirstAndSentAsShown) {
  // The child dies of a real signal, so the crash file holds what a crashed run leaves. Should
  // raise return, _exit ends the child normally without running the parent's exit handlers, and
  // the WIFSIGNALED check fails.
  pid_t pid = fork();
  if (pid == 0) {
    TakeCrashOutput(dir_.string(), nullptr);
    std::raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Makes the usage question due as well, so that the crash has something to come before.
  SeenThreeDays();

  auto t = Start();
  t->problems().TakeCrashFile((dir_ / "crash.log").string());
  t->problems().Record("error", "go", "open /home/user/Notes/Diary.md: permission denied", "");
  t->Pass();
  EXPECT_TRUE(hub_.Requests().empty()) << "nothing leaves before the yes";

  TelemetryQuestion q = t->Question();
  ASSERT_EQ(q.kind, "crash") << "a crash comes before the usage question";
  EXPECT_NE(q.details.find("fatal error: unexpected signal SIGSEGV"), std::string::npos)
      << q.details;
  EXPECT_EQ(t->Question(), TelemetryQuestion{}) << "one question per run";

  // The hub's reply is set before the yes, because the yes starts the post.
  hub_.Answer(200, "");
  t->Answer("crash", true);
  auto posts = WaitForPosts(hub_, 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/v1/reports/problems");
  // The details are a JSON array laid out for reading and the post is its single element, so
  // brackets around the body and blanks taken from the details make the two equal.
  EXPECT_EQ("[" + posts[0].body + "]", Compact(q.details)) << "sent byte for byte as shown";
  t.reset();

  // The next start asks about usage; the held error waits for its 30 days.
  t = Start();
  EXPECT_EQ(t->Question().kind, "usage");
  EXPECT_TRUE(t->problems().State().outbox.empty());
  EXPECT_EQ(t->problems().State().errors.size(), 1u);
}

TEST_F(TelemetryTest, QuestionOrder) {
  struct Case {
    const char* name;
    bool crash, errors_due, days_seen;
    std::optional<bool> choice;
    std::string want;
  } cases[] = {
      {"crash before usage", true, true, true, std::nullopt, "crash"},
      {"usage before errors", false, true, true, std::nullopt, "usage"},
      {"errors once usage is answered", false, true, true, false, "errors"},
      {"usage after three days only", false, false, false, std::nullopt, ""},
      {"errors wait 30 days", false, false, true, true, ""},
  };
  for (const Case& c : cases) {
    // Stored days and problems would carry over from the case before, so each case gets an empty
    // folder and the clock back at kStart.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    now_ = kStart;
    // Set before SeenThreeDays, which starts its runs with this choice.
    choice_ = c.choice;
    if (c.days_seen) SeenThreeDays();
    {
      auto t = Start(c.choice);
      t->problems().Record("error", "frontend", "TypeError: x is undefined", "");
      if (c.crash) t->problems().Record("crash", "go", "fatal error: unexpected signal", "");
    }
    // An error is due at 30 days and not yet at 29. Without SeenThreeDays the telemetry has run on
    // just two days, the recording one and this one, too few for the usage question.
    now_ += c.errors_due ? 30 * kDay : 29 * kDay;
    auto t = Start(c.choice);
    TelemetryQuestion q = t->Question();
    EXPECT_EQ(q.kind, c.want) << c.name;
    // Crash and error questions show what would be sent; the usage question and the empty one
    // carry no details.
    EXPECT_EQ(q.details.empty(), c.want == "usage" || c.want.empty()) << c.name;
    if (c.want.empty()) {
      // Nothing asked yet: a later call of the same run may still find a question.
      t->problems().Record("crash", "go", "fatal error: later", "");
      EXPECT_EQ(t->Question().kind, "crash") << c.name;
    }
  }
}

TEST_F(TelemetryTest, AgreedReportsRetriedAndDroppedAfterFourteenDays) {
  // With usage reports off, the requests counted below are problem reports alone.
  auto t = Start(false);
  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGBUS", "thread 1:");
  ASSERT_EQ(t->Question().kind, "crash");
  hub_.Answer(503, "");
  t->Answer("crash", true);
  WaitForPosts(hub_, 1);
  t.reset();  // waits for the post the answer started
  ASSERT_EQ(hub_.Requests().size(), 1u);

  t = Start(false);
  EXPECT_EQ(t->problems().State().outbox.size(), 1u) << "kept after 503";
  hub_.Answer(429, "");
  t->Pass();
  EXPECT_EQ(hub_.Requests().size(), 2u);
  EXPECT_EQ(t->problems().State().outbox.size(), 1u) << "kept after 429";
  hub_.Answer(200, "");
  t->Pass();
  EXPECT_EQ(hub_.Requests().size(), 3u);
  EXPECT_TRUE(t->problems().State().outbox.empty()) << "taken";
  // Each retry sends the same bytes as the first try.
  for (const auto& r : hub_.Requests()) EXPECT_EQ(r.body, hub_.Requests()[0].body);

  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGILL", "thread 1:");
  t.reset();
  t = Start(false);
  ASSERT_EQ(t->Question().kind, "crash");
  hub_.Answer(503, "");
  t->Answer("crash", true);
  // Three posts from the first report and one from this one.
  WaitForPosts(hub_, 4);
  now_ += 15 * kDay;
  t->Pass();
  EXPECT_EQ(hub_.Requests().size(), 4u) << "a report 15 days old is dropped unsent";
  EXPECT_TRUE(t->problems().State().outbox.empty());
}

TEST_F(TelemetryTest, WhatCameAfterTheQuestionIsNotSentWithIt) {
  auto t = Start(false);
  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "thread 1:");
  TelemetryQuestion q = t->Question();
  ASSERT_EQ(q.kind, "crash");
  // Recorded between question and answer: the yes covers what q showed, not what is waiting when
  // it is given.
  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGABRT", "thread 2:");
  hub_.Answer(200, "");
  t->Answer("crash", true);
  auto posts = WaitForPosts(hub_, 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ("[" + posts[0].body + "]", Compact(q.details));
  EXPECT_EQ(posts[0].body.find("SIGABRT"), std::string::npos);
}

TEST_F(TelemetryTest, NoForgetsAndSendsNothing) {
  auto t = Start(false);
  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "");
  // A yes for a kind that was never shown agrees to nothing.
  t->Answer("crash", true);
  EXPECT_EQ(t->problems().Due(), "crash");
  ASSERT_EQ(t->Question().kind, "crash");
  t->Answer("crash", false);
  // Would post the crash if the no had left it in the outbox.
  t->Pass();
  EXPECT_TRUE(hub_.Requests().empty());
  EXPECT_EQ(t->problems().Due(), "");
  EXPECT_TRUE(t->problems().State().outbox.empty());
}

TEST_F(TelemetryTest, PassMarksTheOpenVaultsAndPostsFinishedWeeks) {
  // Each flag is set in two of the three vaults. The pass adds plain-files, several-vaults and
  // sync from this list; search comes from the Mark below.
  vaults_ = {{true, true, false}, {true, false, true}, {false, true, true}};
  auto t = Start(true);
  t->usage().Mark("search");
  t->Pass();
  std::vector<std::string> marked = t->usage().State().features;
  std::sort(marked.begin(), marked.end());
  EXPECT_EQ(marked, (std::vector<std::string>{"plain-files", "search", "several-vaults", "sync"}));
  EXPECT_TRUE(hub_.Requests().empty()) << "the week is not finished";

  // From Wednesday 16 to Wednesday 23 December, out of ISO week 51 (14 to 20 December) and into
  // week 52. The report carries the week of the marks, not that of the pass.
  now_ += 7 * kDay;
  hub_.Answer(200, "");
  t->Pass();
  auto posts = hub_.Requests();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/v1/reports/usage");
  EXPECT_EQ(posts[0].body, R"({"week":"2026-W51","version":"unknown","platform":"linux",)"
                           R"("features":["plain-files","search","several-vaults","sync"]})");
}

TEST_F(TelemetryTest, UsageNeverLeavesWithoutTheYes) {
  vaults_ = {{true, true, true}, {true, true, true}};
  for (std::optional<bool> choice : {std::optional<bool>(), std::optional<bool>(false)}) {
    auto t = Start(choice);
    t->usage().Mark("notes");
    t->Pass();
    // Eight days always cross a week's end, so a week that had been counted would be posted by the
    // second pass.
    now_ += 8 * kDay;
    t->Pass();
    EXPECT_TRUE(t->usage().State().features.empty());
  }
  EXPECT_TRUE(hub_.Requests().empty());

  // Turning them on counts the week at once; off again forgets it.
  auto t = Start(false);
  t->SetUsageReports(true);
  EXPECT_TRUE(t->usage().State().active);
  t->SetUsageReports(false);
  EXPECT_FALSE(t->usage().State().active);
}

TEST_F(TelemetryTest, LoopPassesAfterItsDelayAndStopsWithTheTelemetry) {
  auto t = Start(true);
  t->problems().Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "");
  ASSERT_EQ(t->Question().kind, "crash");
  // The failure leaves the report in the outbox, which gives the loop's first pass something to
  // post.
  hub_.Answer(503, "");
  t->Answer("crash", true);
  WaitForPosts(hub_, 1);
  hub_.Answer(200, "");
  // The second post must come from the pass after 10 ms, since the next is an hour away and
  // WaitForPosts gives up after 30 s.
  t->StartLoop(10ms, 1h);
  EXPECT_EQ(WaitForPosts(hub_, 2).size(), 2u);
  auto before = std::chrono::steady_clock::now();
  // Destroying the telemetry has to wake the loop from its hour's wait, or this line would block.
  t.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 30s) << "the hour's wait ends at once";
}

}  // namespace
}  // namespace tavry
