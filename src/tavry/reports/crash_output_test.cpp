#include "tavry/reports/crash_output.h"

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
#include "tavry/reports/slow_calls.h"
#include "telemetry/crash_text.h"
#include "telemetry/problems.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

class CrashOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("tavry-crash-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `die` in a child that first points its crash output at the folder; the crash file.
  std::string CrashIn(const std::function<void()>& die) {
    pid_t pid = fork();
    if (pid == 0) {
      TakeCrashOutput(dir_.string(), nullptr);
      auto call = WatchCall("PushEdit");
      die();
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

struct sigaction g_engine_prev;

// As the web engine's fault handler does: installed after ours, it passes every fault on to the
// handler it found and returns.
void PassFaultOn(int sig, siginfo_t* info, void* ctx) {
  g_engine_prev.sa_sigaction(sig, info, ctx);
}

TEST_F(CrashOutputTest, AFatalSignalLeavesARecordTheNextRunTakes) {
  std::string text = CrashIn([] { std::raise(SIGSEGV); });
  telemetry::ParsedCrash crash = telemetry::ParseCrash(text);
  EXPECT_TRUE(crash.found) << text;
  EXPECT_EQ(crash.message, "fatal error: unexpected signal SIGSEGV");
  EXPECT_EQ(crash.stack.substr(0, 7), "thread ");
  EXPECT_NE(crash.stack.find(" [crashed]:\n"), std::string::npos);
  EXPECT_NE(text.find("\nthread calls in flight:\n  PushEdit for "), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "crash.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next run's problem store takes the record, and the crash is the question it asks first.
  pid_t pid = fork();
  if (pid == 0) {
    auto problems = telemetry::Problems::Open(dir_.string(), "linux", "", dir_.string(), {});
    TakeCrashOutput(dir_.string(), [&](const std::string& path) { problems->TakeCrashFile(path); });
    std::vector<hubreports::ProblemReport> shown = problems->Reports(telemetry::kCrashKind);
    bool taken = problems->Due() == telemetry::kCrashKind && shown.size() == 1 &&
                 shown[0].problems[0].message == crash.message &&
                 shown[0].problems[0].stack == crash.stack;
    _exit(taken ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fs::file_size(dir_ / "crash.log"), 0u);
  EXPECT_NE(base::ReadFile((dir_ / "problems.json").string())->find("\"crash\""),
            std::string::npos);

  // Without a store the record goes to the log, and the file is emptied all the same.
  std::ofstream(dir_ / "crash.log") << text;
  pid = fork();
  if (pid == 0) {
    TakeCrashOutput(dir_.string(), nullptr);
    _exit(0);
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(fs::file_size(dir_ / "crash.log"), 0u);
}

TEST_F(CrashOutputTest, AHandlerInstalledLaterStillEndsTheProcessWithOneRecord) {
  int status = 0;
  pid_t pid = fork();
  if (pid == 0) {
    TakeCrashOutput(dir_.string(), nullptr);
    struct sigaction engine {};
    engine.sa_sigaction = PassFaultOn;
    engine.sa_flags = SA_SIGINFO;
    sigemptyset(&engine.sa_mask);
    sigaction(SIGSEGV, &engine, &g_engine_prev);
    alarm(10);  // a handler that keeps coming back ends here instead
    std::raise(SIGSEGV);
    _exit(0);
  }
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::string text = *base::ReadFile((dir_ / "crash.log").string());
  EXPECT_EQ(text.find("[signal SIGSEGV]"), text.rfind("[signal SIGSEGV]")) << text.size();
}

TEST_F(CrashOutputTest, AnUncaughtExceptionIsAPanic) {
  // Thrown on a thread of its own, where nothing catches it (the test's body would).
  std::string text =
      CrashIn([] { std::thread([] { throw std::runtime_error("the index is gone"); }).join(); });
  telemetry::ParsedCrash crash = telemetry::ParseCrash(text);
  EXPECT_TRUE(crash.found) << text;
  EXPECT_EQ(crash.message, "panic: the index is gone");
  EXPECT_NE(text.find("[signal SIGABRT]"), std::string::npos);
}

}  // namespace
}  // namespace tavry
