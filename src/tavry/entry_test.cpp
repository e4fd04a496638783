// The tavry program as a user runs it: each run with its own home and XDG folders and its own
// application identifier, under the test's private X server and session bus.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appshell/window_test_util.h"
#include "base/fs.h"
#include "tavry/test_page_test_util.h"
#include "tavry/vault_service.h"
#include "theme/palette.h"

extern char** environ;

namespace tavry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const bool kUnderDisplay = appshell::testing::UnderDisplay();

std::string ProgramPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "program" / "tavry").string();
}

// The output of a shell command, trimmed of its last line feed.
std::string Shell(const std::string& command) {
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
  int Wait(std::chrono::milliseconds limit = 20s) {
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
            {"TAVRY_FRONTEND_DIR", page_.dir()}};
    // The vaults this process makes use the same folders as the program.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      saved_[name] = getenv(name) != nullptr ? getenv(name) : "";
      setenv(name, env_[name].c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(dir_);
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
      auto made = svc.CreateVault(HostCall{}, root);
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
  std::string WindowNamed(const std::string& title, std::chrono::milliseconds limit = 15s) {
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

TEST_F(ProgramTest, OneShotWordsOpenNothing) {
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, "tavry dev\n", ""},
      {{"version"}, 0, "tavry dev\n", ""},
      {{"help", "nosuch"}, 2, "tavry: no command \"nosuch\"\n\nTavry — notes", ""},
      {{"ls"}, 1, "", "tavry: this build of Tavry has no agent door yet"},
      {{"doctor", "/nowhere"}, 1, "tavry doctor: this build", ""},
  };
  for (const Case& c : cases) {
    auto run = Start(c.words);
    EXPECT_EQ(run->Wait(5s), c.code) << c.words[0];
    EXPECT_EQ(run->Out().substr(0, c.out.size()), c.out) << c.words[0];
    EXPECT_EQ(run->Err().substr(0, c.err.size()), c.err) << c.words[0];
  }
  // None read or wrote the settings, or took a crash file.
  EXPECT_FALSE(fs::exists(dir_ / "config"));
}

TEST_F(ProgramTest, AFolderThatCannotBeUsedEndsBeforeAnyWindow) {
  std::ofstream(dir_ / "file.txt") << "x";
  fs::create_directories(dir_ / "loose");
  std::ofstream(dir_ / "loose" / "a.md") << "# a\n";
  std::string loose = (dir_ / "loose").string();
  struct Case {
    std::vector<std::string> words;
    std::string language;
    std::string err;
  } cases[] = {
      {{"missing"}, "en", "tavry: There is no folder at " + (dir_ / "missing").string() + ".\n"},
      {{"missing"},
       "de",
       "tavry: Unter " + (dir_ / "missing").string() + " gibt es keinen Ordner.\n"},
      {{"--background", "tavry://x/y", (dir_ / "file.txt").string(), "missing"},
       "en",
       "tavry: " + (dir_ / "file.txt").string() + " is not a folder.\n"},
      {{loose}, "de", "tavry: " + loose + " enthält bereits Notizen."},
  };
  for (const Case& c : cases) {
    // The run's working folder is the test's, so relative words name its entries.
    std::string cwd = fs::current_path();
    fs::current_path(dir_);
    auto run = Start(c.words, {{"LANGUAGE", c.language}});
    fs::current_path(cwd);
    EXPECT_EQ(run->Wait(5s), 1);
    EXPECT_EQ(run->Err().substr(0, c.err.size()), c.err);
    EXPECT_EQ(run->Out(), "");
  }
  EXPECT_EQ(Shell("xdotool search --name Tavry 2>/dev/null"), "");
  EXPECT_FALSE(fs::exists(SettingsDir() / "crash.log"));
  // The folder of notes was left as it was.
  EXPECT_FALSE(fs::exists(dir_ / "loose" / ".tavry"));
}

TEST_F(ProgramTest, FirstWindowAtTheVaultHueAndACleanSigterm) {
  std::string vault = Vault("Ideas");
  fs::create_directories(SettingsDir());
  std::ofstream(SettingsDir() / "config.json")
      << "{\"recentVaults\": [], \"vaultHues\": {\"" << vault << "\": 30}}";
  auto run = Start({vault});
  std::string window = WindowNamed("Tavry");
  ASSERT_NE(window, "") << run->Err();
  // The page is transparent until it paints itself: the window shows the vault's background.
  std::string pixel;
  std::string want = theme::VodadiFor(true, 30).bg;
  EXPECT_TRUE(appshell::testing::WaitFor(
      [&] {
        Shell("import -window root " + (dir_ / "first.png").string());
        pixel = Shell(
            "import -window root -crop 1x1+200+300 -depth 8 txt:- | tail -1 | "
            "grep -o '#[0-9A-Fa-f]\\{6\\}'");
        for (char& ch : pixel) ch = static_cast<char>(std::tolower(ch));
        return pixel == want;
      },
      20s))
      << pixel << " vs " << want;
  fs::copy_file(dir_ / "first.png", fs::path(testing::TempDir()) / "tavry-entry-first.png",
                fs::copy_options::overwrite_existing);
  EXPECT_TRUE(Opened(vault));
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  // Closed cleanly: the vault is recorded to reopen and its folder is free.
  auto config = base::ReadFile((SettingsDir() / "config.json").string());
  ASSERT_TRUE(config.ok());
  EXPECT_NE(config->find("\"openVaults\": [\n    \"" + vault + "\"\n  ]"), std::string::npos)
      << *config;
  int fd = open((vault + "/.tavry/lock").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
  // The next open needs no settle after a crash: the store is marked clean and no close was left
  // unfinished.
  auto state = base::ReadFile(vault + "/.tavry/sync/store.state");
  ASSERT_TRUE(state.ok());
  EXPECT_NE(state->find("\"clean\":true"), std::string::npos) << *state;
  auto progress = base::ReadFile(vault + "/.tavry/state/close-progress");
  EXPECT_TRUE(!progress.ok() || progress->rfind("done ", 0) == 0) << *progress;
  EXPECT_EQ(fs::file_size(SettingsDir() / "crash.log"), 0u);
}

TEST_F(ProgramTest, ASecondSignalDuringASlowShutdownEndsWith130) {
  std::string vault = Vault("Slow");
  auto run = Start({vault}, {{"TAVRY_TEST_SHUTDOWN_DELAY_MS", "20000"}});
  ASSERT_TRUE(Opened(vault)) << run->Err();
  run->Signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run->Wait(200ms), ProgramRun::kRunning);
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(5s), 130);
  EXPECT_LT(run->ended() - run->started(), 15s);
}

TEST_F(ProgramTest, AStartupVaultThatFailsToOpenQuitsWith1) {
  std::string vault = Vault("Busy");
  // Another Tavry holds the vault.
  int fd = open((vault + "/.tavry/lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  auto run = Start({vault});
  EXPECT_EQ(run->Wait(), 1);
  close(fd);
  EXPECT_NE(
      run->Err().find("tavry: " + vault + " could not be opened: " + kAlreadyOpenElsewhere + "\n"),
      std::string::npos)
      << run->Err();
}

TEST_F(ProgramTest, InTheBackgroundTheFirstWindowStaysHidden) {
  std::string vault = Vault("Quiet");
  auto run = Start({"--background", vault});
  ASSERT_TRUE(Opened(vault)) << run->Err();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Shell("xdotool search --onlyvisible --name Tavry 2>/dev/null"), "");
  // A second launch with nothing to open brings the first window forward.
  EXPECT_EQ(Start({})->Wait(10s), 0);
  EXPECT_TRUE(appshell::testing::WaitFor(
      [&] { return !Shell("xdotool search --onlyvisible --name Tavry 2>/dev/null").empty(); }));
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 0);
}

TEST_F(ProgramTest, DeepLinksReachThePageAndASecondLaunchHandsItsOver) {
  std::string vault = Vault("Links");
  auto first = Start({vault, "tavry://open/first"});
  // The link given at start waits until the page takes it.
  ASSERT_NE(WindowNamed("tavry://open/first"), "") << first->Err();
  // A record as a crash of this run would leave it; a second launch must not touch it.
  std::ofstream(SettingsDir() / "crash.log", std::ios::app) << "marker\n";
  auto second = Start({"tavry://open/second"});
  EXPECT_EQ(second->Wait(10s), 0) << second->Err();
  EXPECT_NE(WindowNamed("tavry://open/second"), "") << first->Err();
  EXPECT_EQ(*base::ReadFile((SettingsDir() / "crash.log").string()), "marker\n");
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

}  // namespace
}  // namespace tavry
