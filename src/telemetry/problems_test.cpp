#include "telemetry/problems.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "telemetry/fingerprint.h"
#include "telemetry/log_test_util.h"
#include "telemetry/state_file.h"

namespace tavry::telemetry {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kDay = 24 * 60 * kMinute;
constexpr int64_t kStart = 1'797'768'000'000;  // 2026-12-20T12:00:00Z

// One post as the hub would have seen it.
struct Post {
  std::string path, json;
};

class ProblemsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("tavry-problems-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    problems_.reset();
    fs::remove_all(dir_);
  }

  Problems& Open() {
    problems_.reset();
    problems_ = Problems::Open(
        dir_.string(), "linux", "/home/user", dir_.string(),
        [] { return std::vector<std::string>{"/home/user/Notes"}; },
        [this] { return now_.load(); });
    return *problems_;
  }
  // Records one error a minute later than the last, so no burst limit is met.
  void RecordSpaced(std::string_view message, std::string_view stack = "") {
    now_ += kMinute + 1000;
    problems_->Record("error", "go", message, stack);
  }
  std::string FileText() {
    auto text = base::ReadFile((dir_ / "problems.json").string());
    return text.ok() ? *text : "";
  }
  // A poster that records every post and answers from `answers` in turn (then success).
  hubreports::Poster Recording(std::vector<base::Result<void>> answers = {}) {
    return hubreports::Poster([this, answers](std::string_view path, const std::string& json) {
      size_t n = posts_.size();
      posts_.push_back({std::string(path), json});
      return n < answers.size() ? answers[n] : base::Ok();
    });
  }

  fs::path dir_;
  std::atomic<int64_t> now_{kStart};
  std::vector<Post> posts_;
  // Last: the store's saver thread reads the clock above until the store is gone.
  std::unique_ptr<Problems> problems_;
};

TEST_F(ProblemsTest, OnlyKnownKindsAndSourcesWithAMessageAreRecorded) {
  Problems& p = Open();
  p.Record("warning", "go", "disk slow", "");
  p.Record("error", "native", "disk slow", "");
  p.Record("error", "go", " \n\t", "stack");
  EXPECT_EQ(p.State(), ProblemsState{});
  p.Record("error", "frontend", "open /home/user/Notes/Diary/x.md: denied",
           "at f (/home/user/a.js:3)");
  ProblemsState st = p.State();
  ASSERT_EQ(st.errors.size(), 1u);
  EXPECT_EQ(
      st.errors[0].problem,
      (hubreports::Problem{"error", "frontend", "open <vault>/…: denied", "at f (~/a.js:3)", 1}));
  EXPECT_EQ(st.errors[0].version, "unknown");
  EXPECT_EQ(st.since, kStart);
}

TEST_F(ProblemsTest, RepeatsMergeWhenOnlyPlacesDiffer) {
  struct {
    const char* name;
    std::string message_a, stack_a, message_b, stack_b;
    bool same;
  } cases[] = {
      {"line numbers", "index.cpp:41: bad", "f()\n\tindex.cpp:41:7", "index.cpp:97: bad",
       "f()\n\tindex.cpp:12:1", true},
      {"addresses", "bad block at 0x7f3a", "./tavry(+0x1a2b)[0x55d0]", "bad block at 0xbeef",
       "./tavry(+0xffff)[0x1234]", true},
      {"lines past the eighth", "bad", "1\n2\n3\n4\n5\n6\n7\n8\nnine", "bad",
       "1\n2\n3\n4\n5\n6\n7\n8\nother", true},
      {"another message", "bad block", "", "bad index", "", false},
      {"a number that is not a place", "need 12 bytes", "", "need 13 bytes", "", false},
      {"another stack line", "bad", "f()\ng()", "bad", "f()\nh()", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fingerprint("error", "go", c.message_a, c.stack_a) ==
                  Fingerprint("error", "go", c.message_b, c.stack_b),
              c.same)
        << c.name;
  }
  EXPECT_NE(Fingerprint("error", "go", "bad", ""), Fingerprint("error", "frontend", "bad", ""));
  EXPECT_EQ(Fingerprint("error", "go", "bad", "").size(), 24u);

  Problems& p = Open();
  RecordSpaced("index.cpp:41: bad", "f()\n\tindex.cpp:41:7");
  RecordSpaced("index.cpp:97: bad", "f()\n\tindex.cpp:12:1");
  ProblemsState st = p.State();
  ASSERT_EQ(st.errors.size(), 1u);
  EXPECT_EQ(st.errors[0].problem.count, 2);
  // The texts stay those of the first occurrence.
  EXPECT_EQ(st.errors[0].problem.message, "index.cpp:41: bad");
}

TEST_F(ProblemsTest, TheTwentyFirstRecordInAMinuteIsDropped) {
  Problems& p = Open();
  for (int i = 0; i < 20; ++i) p.Record("error", "go", "error " + std::to_string(i), "");
  now_ += 59'000;
  p.Record("error", "go", "error 0", "");  // a repeat counts against the window too
  p.Record("error", "go", "one more", "");
  ProblemsState st = p.State();
  EXPECT_EQ(st.errors.size(), 20u);
  EXPECT_EQ(st.errors[0].problem.count, 1);
  now_ += 2'000;  // 61 s after the window began
  p.Record("error", "go", "error 0", "");
  EXPECT_EQ(p.State().errors[0].problem.count, 2);
}

TEST_F(ProblemsTest, FiftyDistinctErrorsAtMostAndCountsCapped) {
  Problems& p = Open();
  for (int i = 0; i < 50; ++i) RecordSpaced("error " + std::to_string(i));
  RecordSpaced("error 50");
  RecordSpaced("error 7");
  ProblemsState st = p.State();
  ASSERT_EQ(st.errors.size(), 50u);
  EXPECT_EQ(st.errors[7].problem.count, 2);

  // A count at the cap stays there, read back from the file.
  st.errors[7].problem.count = hubreports::kMaxCount;
  problems_.reset();
  std::ofstream(dir_ / "problems.json") << EncodeProblemsState(st);
  Open();
  RecordSpaced("error 7");
  EXPECT_EQ(problems_->State().errors[7].problem.count, hubreports::kMaxCount);
}

TEST_F(ProblemsTest, ACrashIsReplacedByAnotherAndCountedWhenRepeated) {
  Problems& p = Open();
  p.Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "thread 1 [crashed]:\nf()");
  p.Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "thread 9 [crashed]:\nf()");
  ASSERT_TRUE(p.State().crash);
  EXPECT_EQ(p.State().crash->problem.count, 1) << "thread ids differ, so the stack differs";
  p.Record("crash", "go", "fatal error: unexpected signal SIGSEGV", "thread 9 [crashed]:\nf()");
  EXPECT_EQ(p.State().crash->problem.count, 2);
  EXPECT_EQ(p.State().crash->problem.stack, "thread 9 [crashed]:\nf()");
  // A crash is on disk when Record returns.
  EXPECT_NE(FileText().find("\"count\": 2"), std::string::npos) << FileText();
}

TEST_F(ProblemsTest, DueAsksForACrashFirstAndForErrorsAfterThirtyDays) {
  Problems& p = Open();
  EXPECT_EQ(p.Due(), "");
  p.Record("error", "go", "bad", "");
  now_ += 29 * kDay;
  EXPECT_EQ(p.Due(), "");
  now_ += kDay;
  EXPECT_EQ(p.Due(), "errors");
  p.Record("crash", "go", "panic: boom", "");
  EXPECT_EQ(p.Due(), "crash");
}

TEST_F(ProblemsTest, ReportsGroupByVersionInTheOrderMet) {
  Problems& p = Open();
  RecordSpaced("first");
  p.SetVersion("1.5 rc");
  RecordSpaced("second");
  RecordSpaced("first");
  RecordSpaced("third");
  std::vector<hubreports::ProblemReport> reports = p.Reports("errors");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].version, "unknown");
  EXPECT_EQ(reports[0].platform, "linux");
  ASSERT_EQ(reports[0].problems.size(), 1u);
  EXPECT_EQ(reports[0].problems[0].count, 2);
  EXPECT_EQ(reports[1].version, "1.5-rc");
  ASSERT_EQ(reports[1].problems.size(), 2u);
  EXPECT_EQ(reports[1].problems[1].message, "third");
  for (const auto& r : reports) EXPECT_TRUE(r.Validate().ok());
  EXPECT_TRUE(p.Reports("crash").empty());
  EXPECT_TRUE(p.Reports("usage").empty());
}

TEST_F(ProblemsTest, AnswersQueueExactlyWhatWasShown) {
  Problems& p = Open();
  RecordSpaced("shown error");
  std::vector<hubreports::ProblemReport> shown = p.Reports("errors");
  // Between the question and the answer the shown error repeats and a new one comes.
  RecordSpaced("shown error");
  RecordSpaced("later error");
  p.Answer("errors", false, shown);
  ProblemsState st = p.State();
  EXPECT_TRUE(st.outbox.empty());
  ASSERT_EQ(st.errors.size(), 1u);
  EXPECT_EQ(st.errors[0].problem.message, "later error");
  EXPECT_EQ(st.since, now_.load());

  p.Record("crash", "go", "panic: boom", "");
  shown = p.Reports("crash");
  p.Answer("crash", true, shown);
  st = p.State();
  EXPECT_FALSE(st.crash);
  ASSERT_EQ(st.outbox.size(), 1u);
  EXPECT_EQ(st.outbox[0].report, shown[0]);
  EXPECT_EQ(st.outbox[0].at, now_.load());

  // An answer about nothing shown neither sends nor forgets.
  p.Answer("errors", true, {});
  EXPECT_EQ(p.State().errors.size(), 1u);
  EXPECT_EQ(p.State().outbox.size(), 1u);
}

TEST_F(ProblemsTest, SendPostsTheOutboxUntilTakenRefusedOrTwoWeeksOld) {
  Problems& p = Open();
  const base::Error busy = base::Error::New("telemetry: the hub answered 503");
  p.Record("crash", "go", "panic: old", "");
  p.Answer("crash", true, p.Reports("crash"));
  now_ += 15 * kDay;
  p.Send(Recording());
  EXPECT_TRUE(posts_.empty()) << "a report agreed to 15 days ago is dropped unsent";
  EXPECT_TRUE(p.State().outbox.empty());

  for (const char* m : {"panic: one", "panic: two", "panic: three"}) {
    p.Record("crash", "go", m, "");
    p.Answer("crash", true, p.Reports("crash"));
    now_ += 1;
  }
  p.Send(Recording({busy, hubreports::Poster::Refused("404"), base::Ok()}));
  ASSERT_EQ(posts_.size(), 3u);
  EXPECT_EQ(posts_[0].path, "/v1/reports/problems");
  ProblemsState st = p.State();
  ASSERT_EQ(st.outbox.size(), 1u) << "only the busy one stays";
  EXPECT_EQ(st.outbox[0].report.problems[0].message, "panic: one");
  // What goes out is the queued report, byte for byte.
  base::JsonWriter one;
  one.Value(st.outbox[0].report);
  EXPECT_EQ(posts_[0].json, one.Finish().value());

  // A report agreed to while a round posts stays for the next round.
  posts_.clear();
  p.Send(hubreports::Poster([&](std::string_view, const std::string&) -> base::Result<void> {
    p.Record("crash", "go", "panic: during", "");
    p.Answer("crash", true, p.Reports("crash"));
    return busy;
  }));
  st = p.State();
  ASSERT_EQ(st.outbox.size(), 2u);
  EXPECT_EQ(st.outbox[0].report.problems[0].message, "panic: one");
  EXPECT_EQ(st.outbox[1].report.problems[0].message, "panic: during");
}

// The hourly pass and an answer's post can send at once: the later round waits for the one still
// posting, so a report goes out once and one the later round drops as expired stays dropped.
TEST_F(ProblemsTest, ARoundWaitsForTheOneStillPosting) {
  Problems& p = Open();
  p.Record("crash", "go", "panic: slow", "");
  p.Answer("crash", true, p.Reports("crash"));
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> posts{0};
  hubreports::Poster slow([&](std::string_view, const std::string&) -> base::Result<void> {
    if (posts++ == 0) {
      entered.set_value();
      released.wait();
    }
    return base::Error::New("telemetry: the hub answered 503");
  });
  std::thread first([&] { p.Send(slow); });
  entered.get_future().wait();
  now_ += 15 * kDay;
  std::thread second([&] { p.Send(slow); });
  release.set_value();
  first.join();
  second.join();
  EXPECT_EQ(posts.load(), 1);
  EXPECT_TRUE(p.State().outbox.empty()) << "the expired report came back";
}

TEST_F(ProblemsTest, TheFileIsPrivateAndReadBack) {
  Problems& p = Open();
  p.SetVersion("2.1");
  RecordSpaced("bad", "f()");
  p.Record("crash", "go", "panic: boom", "");
  p.Answer("crash", true, p.Reports("crash"));
  ProblemsState before = p.State();
  problems_.reset();  // writes what the saver had not
  struct stat st;
  ASSERT_EQ(stat((dir_ / "problems.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FileText().substr(0, 14), "{\n  \"errors\": ");
  Open();
  EXPECT_EQ(problems_->State(), before);
  // The version of the last run stamps records made before this run sets its own.
  RecordSpaced("after restart");
  EXPECT_EQ(problems_->State().errors[1].version, "2.1");
}

TEST_F(ProblemsTest, ADamagedFileIsSetAsideAndTheStoreStartsEmpty) {
  hubreports::Problem ok{"error", "go", "bad", "", 1};
  auto entry = [](const std::string& problem) {
    return "{\"errors\": [{\"fp\": \"0123456789abcdef01234567\", \"version\": \"1\", "
           "\"problem\": " +
           problem + "}]}";
  };
  struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"truncated", "{\"errors\": [{\"fp\": \"ab", "not valid JSON"},
      {"not an object", "[1, 2]", "not a JSON object"},
      {"wrong type", "{\"since\": \"yesterday\"}", "\"since\" is not an integer"},
      {"a time before 1970", "{\"since\": -9223372036854775808}", "\"since\" is not a time"},
      {"a version no build has", "{\"version\": \"1 0\"}", "not a build version"},
      {"not a fingerprint",
       R"({"crash": {"fp": "x", "version": "1", "problem": {"kind": "crash", "source": "go", )"
       R"("message": "m", "count": 1}}})",
       "fingerprint is not 24 hexadecimal digits"},
      {"count zero", entry(R"({"kind": "error", "source": "go", "message": "m", "count": 0})"),
       "a held problem: entitle: not a report the hub takes count"},
      {"crash held as an error",
       entry(R"({"kind": "crash", "source": "go", "message": "m", "count": 1})"),
       "a held error of the kind \"crash\""},
      {"invalid UTF-8",
       entry("{\"kind\": \"error\", \"source\": \"go\", \"message\": \"\xff\", "
             "\"count\": 1}"),
       "not valid JSON"},
      {"too many errors",
       [&] {
         ProblemsState st;
         for (int i = 0; i < 51; ++i) st.errors.push_back({std::to_string(i), "1", ok});
         return EncodeProblemsState(st);
       }(),
       "more than 50 held errors"},
      {"an outbox report the hub refuses",
       R"({"outbox": [{"report": {"version": "1", "platform": "linux", "problems": []}, "at": 1}]})",
       "an agreed report: entitle: not a report the hub takes problems"},
      {"deep nesting", std::string(100000, '['), "not valid JSON"},
  };
  LogLines logged;
  std::vector<std::string>& log = logged.lines;
  for (const auto& c : cases) {
    problems_.reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "problems.json", std::ios::binary) << c.text;
    log.clear();
    Problems& p = Open();
    EXPECT_EQ(p.State(), ProblemsState{}) << c.name;
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("problems.json.broken-", 0) == 0) {
        aside.push_back(e.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_EQ(*base::ReadFile(aside[0].string()), c.text) << c.name;
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_NE(log[0].find(c.why), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("[telemetry] "), std::string::npos) << log[0];
    EXPECT_NE(log[0].find("set aside as problems.json.broken-"), std::string::npos) << log[0];
    p.Record("crash", "go", "panic: after", "");
    EXPECT_NE(FileText().find("panic: after"), std::string::npos) << c.name;
  }
  // Far larger than the store ever writes: not read at all.
  problems_.reset();
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  std::ofstream(dir_ / "problems.json") << "{}";
  fs::resize_file(dir_ / "problems.json", kMaxStateFileBytes + 1);
  log.clear();
  Open();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("larger than 64 MiB"), std::string::npos) << log[0];
}

TEST_F(ProblemsTest, TakeCrashFileRecordsTheCrashAndEmptiesTheFile) {
  Problems& p = Open();
  const std::string path = (dir_ / "crash.log").string();
  std::ofstream(path) << "panic: the index is gone\n[signal SIGABRT]\n\nthread 7 [crashed]:\n"
                         "f()\ng()\n\nthread 8:\nh()\n";
  p.TakeCrashFile(path);
  ASSERT_TRUE(p.State().crash);
  EXPECT_EQ(p.State().crash->problem,
            (hubreports::Problem{"crash", "go", "panic: the index is gone",
                                 "thread 7 [crashed]:\nf()\ng()", 1}));
  EXPECT_EQ(p.Due(), "crash");
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);

  p.Answer("crash", false, p.Reports("crash"));
  std::ofstream(path) << "just a log line\n";
  p.TakeCrashFile(path);
  EXPECT_FALSE(p.State().crash);
  EXPECT_EQ(fs::file_size(path), 0u);

  // One that cannot be read is left as it is.
  p.TakeCrashFile((dir_ / "missing.log").string());
  fs::create_directory(dir_ / "folder.log");
  p.TakeCrashFile((dir_ / "folder.log").string());
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.log"));
  ASSERT_EQ(mkfifo((dir_ / "pipe.log").c_str(), 0600), 0);
  p.TakeCrashFile((dir_ / "pipe.log").string());  // returns: nothing waits on the pipe
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe.log"));
  EXPECT_FALSE(p.State().crash);
}

TEST_F(ProblemsTest, RecordsFromManyThreadsAreAllCounted) {
  Problems& p = Open();
  p.Record("crash", "go", "panic: boom", "");
  p.Answer("crash", true, p.Reports("crash"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) {
        now_ += kMinute + 1000;
        problems_->Record("error", t % 2 ? "go" : "frontend", "disk full", "");
      }
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < 20; ++i) {
      problems_->Send(hubreports::Poster([](std::string_view, const std::string&) {
        return base::Result<void>(base::Error::New("telemetry: the hub answered 503"));
      }));
    }
  });
  for (auto& t : threads) t.join();
  problems_.reset();
  Problems& again = Open();
  ProblemsState st = again.State();
  ASSERT_EQ(st.errors.size(), 2u);
  EXPECT_EQ(st.errors[0].problem.count + st.errors[1].problem.count, 400);
  EXPECT_EQ(st.outbox.size(), 1u);
}

TEST_F(ProblemsTest, AKillDuringWritesLeavesAFileThatReadsBack) {
  for (int round = 0; round < 10; ++round) {
    // The last round's store goes first: a fork while its saver thread holds the allocator's lock
    // leaves the child stuck on that lock for good.
    problems_.reset();
    // The child says when its first crash is on disk, so a slow machine still kills it mid-write
    // rather than before it wrote anything.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      std::atomic<int64_t> now{kStart};
      auto p = Problems::Open(dir_.string(), "linux", "", "", {}, [&] { return now += kMinute; });
      for (int i = 0;; ++i) {
        p->Record(i % 7 ? "error" : "crash", "go", "problem " + std::to_string(i % 60),
                  std::string(4096, 'x'));
        if (i == 0) {
          (void)!write(ready[1], "r", 1);
          close(ready[1]);
        }
      }
    }
    close(ready[1]);
    pollfd told{.fd = ready[0], .events = POLLIN, .revents = 0};
    if (poll(&told, 1, 60'000) != 1) kill(pid, SIGKILL);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "round " << round << ": the child never wrote";
    close(ready[0]);
    usleep(round * 3'000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    LogLines logged;
    Problems& p = Open();
    EXPECT_TRUE(logged.lines.empty()) << logged.lines[0];
    EXPECT_TRUE(p.State().crash) << "round " << round;
  }
}

}  // namespace
}  // namespace tavry::telemetry
