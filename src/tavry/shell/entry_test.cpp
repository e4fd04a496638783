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
#include "tavry/host/vault_service.h"
#include "tavry/shell/program_run_test_util.h"
#include "theme/palette.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const bool kUnderDisplay = appshell::testing::UnderDisplay();

using program_testing::ProgramRun;
using program_testing::ProgramTest;
using program_testing::Shell;

TEST_F(ProgramTest, OneShotWordsOpenNothing) {
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, "tavry dev\n", ""},
      {{"version"}, 0, "tavry dev\n", ""},
      {{"help", "nosuch"}, 2, "tavry: no command \"nosuch\"\n\nTavry — notes", ""},
      {{"ls"}, 4, "", "tavry: no agent is connected: run `tavry agent connect` first\n"},
      {{"doctor", "/nowhere"},
       2,
       "Could not check /nowhere: not a Tavry vault: no .tavry directory\n",
       ""},
  };
  for (const Case& c : cases) {
    auto run = Start(c.words);
    EXPECT_EQ(run->Wait(30s), c.code) << c.words[0];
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
      {{(dir_ / "missing").string()},
       "en",
       "tavry: There is no folder at " + (dir_ / "missing").string() + ".\n"},
      {{(dir_ / "missing").string()},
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
    EXPECT_EQ(run->Wait(30s), 1);
    EXPECT_EQ(run->Err().substr(0, c.err.size()), c.err);
    EXPECT_EQ(run->Out(), "");
  }
  // A bare word that names nothing here is a mistyped command, not a folder to make.
  std::string cwd = fs::current_path();
  fs::current_path(dir_);
  auto typo = Start({"missing"});
  fs::current_path(cwd);
  EXPECT_EQ(typo->Wait(30s), 2);
  EXPECT_TRUE(typo->Err().starts_with("tavry: no command or folder \"missing\"; the commands are "))
      << typo->Err();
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
  std::string want = theme::FrameColoursFor(true, 30).bg;
  EXPECT_TRUE(appshell::testing::WaitFor(
      [&] {
        Shell("import -window root " + (dir_ / "first.png").string());
        pixel = Shell(
            "import -window root -crop 1x1+200+300 -depth 8 txt:- | tail -1 | "
            "grep -o '#[0-9A-Fa-f]\\{6\\}'");
        for (char& ch : pixel) ch = static_cast<char>(std::tolower(ch));
        return pixel == want;
      },
      30s))
      << pixel << " vs " << want;
  // Kept for a look after the test, in the build folder beside this program rather than the
  // shared temporary one; put in place whole, as another run may be doing the same.
  const fs::path kept = fs::read_symlink("/proc/self/exe").parent_path() / "entry-first.png";
  const fs::path copy = kept.string() + "." + std::to_string(getpid());
  fs::copy_file(dir_ / "first.png", copy, fs::copy_options::overwrite_existing);
  fs::rename(copy, kept);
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
  auto run = Start({vault}, {{"TAVRY_TEST_SHUTDOWN_DELAY_MS", "60000"}});
  ASSERT_TRUE(Opened(vault)) << run->Err();
  run->Signal(SIGTERM);
  const auto terminated = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run->Wait(200ms), ProgramRun::kRunning);
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(30s), 130);
  EXPECT_LT(run->ended() - terminated, 60s) << "the slow shutdown ran to its end";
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
  EXPECT_EQ(Start({})->Wait(30s), 0);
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
  EXPECT_EQ(second->Wait(30s), 0) << second->Err();
  EXPECT_NE(WindowNamed("tavry://open/second"), "") << first->Err();
  EXPECT_EQ(*base::ReadFile((SettingsDir() / "crash.log").string()), "marker\n");
  first->Signal(SIGTERM);
  EXPECT_EQ(first->Wait(), 0);
}

}  // namespace
}  // namespace tavry
