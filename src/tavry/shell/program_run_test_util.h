// For tests: the tavry program run as a user runs it, each run with its own home and XDG folders
// and its own application identifier, under the test's private X server and session bus.
//
//   class MyTest : public program_testing::ProgramTest {};
//   auto run = Start({"--version"});
//   EXPECT_EQ(run->Wait(30s), 0);
#ifndef TAVRY_TAVRY_SHELL_PROGRAM_RUN_TEST_UTIL_H_
#define TAVRY_TAVRY_SHELL_PROGRAM_RUN_TEST_UTIL_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "appshell/window_test_util.h"
#include "tavry/host/vault_service.h"
#include "tavry/shell/test_page_test_util.h"

extern char** environ;

namespace tavry::program_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A node address on this machine where nothing listens.
inline constexpr char kNoNode[] = "tcp://127.0.0.1:1";

inline std::string ProgramPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "program" / "tavry").string();
}

// The output of a shell command, trimmed of its last line feed.
inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// One run of the program.
class ProgramRun {
 public:
  ProgramRun(const std::vector<std::string>& words, const std::map<std::string, std::string>& env,
             const fs::path& dir, const std::string& name)
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string kv = *e;
      if (env.count(kv.substr(0, kv.find('='))) == 0) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<std::string> args{ProgramPath()};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    started_ = std::chrono::steady_clock::now();
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ProgramRun() {
    if (pid_ > 0 && code_ == kRunning) {
      kill(pid_, SIGKILL);
      Wait(10s);
    }
  }

  static constexpr int kRunning = -1000;

  // The exit code, a negative signal number, or kRunning when it did not end in time.
  int Wait(std::chrono::milliseconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (code_ == kRunning) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        ended_ = std::chrono::steady_clock::now();
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(5ms);
    }
    return code_;
  }
  void Signal(int sig) { kill(pid_, sig); }
  std::string Out() const { return Read(out_); }
  std::string Err() const { return Read(err_); }
  std::chrono::steady_clock::time_point started() const { return started_; }
  std::chrono::steady_clock::time_point ended() const { return ended_; }

 private:
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path out_, err_;
  pid_t pid_ = -1;
  int code_ = kRunning;
  std::chrono::steady_clock::time_point started_, ended_;
};

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("tavry-entry-" + std::to_string(getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    env_ = {{"HOME", (dir_ / "home").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"TAVRY_APP_ID", "test.tavry.Entry" + std::to_string(getpid()) +
                                 testing::UnitTest::GetInstance()->current_test_info()->name()},
            {"LANGUAGE", "en"},
            {"TAVRY_LOG", ""},
            // Its vaults sync with a node on this machine where nothing listens, never with the
            // default node past it; a test of sync names its own.
            {"TAVRY_CLOUD_ADDR", kNoNode},
            {"TAVRY_FRONTEND_DIR", page_.dir()}};
    // The vaults this process makes use the same folders as the program.
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TAVRY_CLOUD_ADDR"}) {
      saved_[name] = getenv(name) != nullptr ? getenv(name) : "";
      setenv(name, env_[name].c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    // The web view's helper processes may still write their caches here for a moment after the
    // program has ended.
    std::error_code failed;
    for (int i = 0; i < 50 && (fs::remove_all(dir_, failed), failed); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::unique_ptr<ProgramRun> Start(const std::vector<std::string>& words,
                                    std::map<std::string, std::string> extra = {}) {
    auto env = env_;
    for (auto& [k, v] : extra) env[k] = v;
    return std::make_unique<ProgramRun>(words, env, dir_, "run" + std::to_string(++runs_));
  }

  // A vault made by the vault host in this process, with one note written while it is closed.
  std::string Vault(const std::string& name) {
    std::string root = (dir_ / name).string();
    fs::create_directories(root);
    {
      VaultService svc;
      auto made = svc.folders().CreateVault(HostCall{}, root);
      EXPECT_TRUE(made.ok()) << made.error().Text();
      svc.Shutdown();
    }
    std::ofstream(dir_ / name / "Welcome.md") << "# Welcome\n";
    return root;
  }

  fs::path SettingsDir() const { return dir_ / "config" / "tavry"; }

  // Waits until the program has the vault open: its folder's lock is held.
  static bool Opened(const std::string& vault) {
    return appshell::testing::WaitFor(
        [&] {
          int fd = open((vault + "/.tavry/lock").c_str(), O_RDWR);
          bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
          if (fd >= 0) close(fd);
          return held;
        },
        30s);
  }

  // Waits for a window whose title holds `title`; its X id, or "".
  std::string WindowNamed(const std::string& title, std::chrono::milliseconds limit = 30s) {
    std::string id;
    appshell::testing::WaitFor(
        [&] {
          id = Shell("xdotool search --name '" + title + "' 2>/dev/null | head -1");
          return !id.empty();
        },
        limit);
    return id;
  }

  TestPage page_;
  fs::path dir_;
  std::map<std::string, std::string> env_, saved_;
  int runs_ = 0;
};

}  // namespace tavry::program_testing

#endif  // TAVRY_TAVRY_SHELL_PROGRAM_RUN_TEST_UTIL_H_
