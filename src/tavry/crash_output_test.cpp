/*
 * Checks the crash parser on fixed texts, then the whole path with real deaths. A fatal signal
 * would take the test program with it, so CrashIn forks a child that sets up its crash output and
 * dies, and the parent reads the file left behind and gives it to ParseCrash.
 */
#include "tavry/crash_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/fs.h"
#include "tavry/slow_calls.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

// The first stack stops at the blank line, so the calls in flight stay out of it. In the second
// text carriage returns go, a line of spaces ends the message, and the trace is found without a
// blank line before it. "runtime: " alone or "panicky:" does not make a crash.
TEST(ParseCrash, ReadsTheMessageAndTheFirstTrace) {
  struct Case {
    std::string text;
    bool found;
    std::string message, stack;
  } cases[] = {
      {"fatal error: unexpected signal SIGSEGV\n[signal SIGSEGV]\n\nthread 12 [crashed]:\n"
       "./tavry(+0x10)[0x1]\n./tavry(+0x20)[0x2]\n\nthread calls in flight:\n  PushEdit for 3s\n",
       true, "fatal error: unexpected signal SIGSEGV",
       "thread 12 [crashed]:\n./tavry(+0x10)[0x1]\n./tavry(+0x20)[0x2]"},
      {"panic: boom\r\nmore of it\r\n  \r\n[signal SIGABRT]\r\nthread 1 [crashed]:\r\nf()\r\n",
       true, "panic: boom\nmore of it", "thread 1 [crashed]:\nf()"},
      {"some log\nruntime: fatal stack overflow\n", true, "runtime: fatal stack overflow", ""},
      {"runtime: all is well\npanicky: no\n", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    ParsedCrash got = ParseCrash(c.text);
    EXPECT_EQ(got.found, c.found) << c.text;
    EXPECT_EQ(got.message, c.message) << c.text;
    EXPECT_EQ(got.stack, c.stack) << c.text;
  }
}

class CrashOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("tavry-crash-" + std::to_string(getpid()));
    // The folder is removed but not made again, so TakeCrashOutput has to cope with a missing one.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `die` in a child that first points its crash output at the folder; the crash file.
  std::string CrashIn(const std::function<void()>& die) {
    pid_t pid = fork();
    if (pid == 0) {
      TakeCrashOutput(dir_.string(), nullptr);
      // The returned object stays in scope while `die` runs, so the record can list PushEdit as in
      // flight.
      auto call = WatchCall("PushEdit");
      die();
      // Reached only if `die` returns; the parent's WIFSIGNALED check then fails. _exit keeps the
      // child from running the test program's exit handlers.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    auto text = base::ReadFile((dir_ / "crash.log").string());
    return text.ok() ? *text : "";
  }

  fs::path dir_;
};

TEST_F(CrashOutputTest, AFatalSignalLeavesARecordTheNextRunTakes) {
  std::string text = CrashIn([] { std::raise(SIGSEGV); });
  ParsedCrash crash = ParseCrash(text);
  EXPECT_TRUE(crash.found) << text;
  EXPECT_EQ(crash.message, "fatal error: unexpected signal SIGSEGV");
  EXPECT_EQ(crash.stack.substr(0, 7), "thread ");
  EXPECT_NE(crash.stack.find(" [crashed]:\n"), std::string::npos);
  EXPECT_NE(text.find("\nthread calls in flight:\n  PushEdit for "), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "crash.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next run takes the record (here into the log, with no problem store) and starts empty;
  // with a problem store, the store is handed the file.
  pid_t pid = fork();
  // Done in a child so that the test process's own crash output is not redirected.
  if (pid == 0) {
    std::string seen;
    // This callback notes the path and leaves the file alone, so the record is still there for the
    // next call, which empties it.
    TakeCrashOutput(dir_.string(), [&](const std::string& path) { seen = path; });
    if (seen != (dir_ / "crash.log").string()) _exit(2);
    TakeCrashOutput(dir_.string(), nullptr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(dir_ / "crash.log"), 0u);
}

TEST_F(CrashOutputTest, AnUncaughtExceptionIsAPanic) {
  // Thrown on a thread of its own, where nothing catches it (the test's body would).
  std::string text =
      CrashIn([] { std::thread([] { throw std::runtime_error("the index is gone"); }).join(); });
  ParsedCrash crash = ParseCrash(text);
  EXPECT_TRUE(crash.found) << text;
  EXPECT_EQ(crash.message, "panic: the index is gone");
  EXPECT_NE(text.find("[signal SIGABRT]"), std::string::npos);
}

}  // namespace
}  // namespace tavry
