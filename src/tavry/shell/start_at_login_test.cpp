// The start-at-login choice and its entry, in configuration folders of the test's own.
#include "tavry/shell/start_at_login.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tavry/config/app_config.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

// Each test starts from an empty folder, so no choice or entry carries over from the one before.
class StartAtLoginTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::path(testing::TempDir()) / ("tavry-login-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Must be set before a test loads the settings or writes an entry, or both would land in the
    // user's own configuration.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Entry() const { return dir_ / "config/autostart/app.tavry.Tavry.desktop"; }
  std::string Read(const fs::path& p) const {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(StartAtLoginTest, TheChoiceIsOnUntilTurnedOffAndTheEntryFollowsIt) {
  EXPECT_TRUE(StartAtLogin());
  EnsureAutostart();
  std::string text = Read(Entry());
  // The line feeds at both ends make the whole line match, so a further argument after
  // --background would fail the test.
  EXPECT_NE(text.find("\nExec=" + fs::read_symlink("/proc/self/exe").string() + " --background\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nName=Tavry\n"), std::string::npos);

  ASSERT_TRUE(SetStartAtLogin(false).ok());
  EXPECT_FALSE(StartAtLogin());
  // StartAtLogin is also false under a foreign identifier, so the stored value is checked by
  // itself.
  EXPECT_EQ(LoadAppConfig().start_at_login, std::optional<bool>(false));
  EXPECT_FALSE(fs::exists(Entry()));
  // A later start-up must not bring back an entry that was turned off.
  EnsureAutostart();
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(StartAtLoginTest, ALinkedProgramStartsAsItsTarget) {
  fs::path target = dir_ / "bin" / "tavry";
  fs::create_directories(target.parent_path());
  // An empty file is enough, as resolving the link only needs its target to exist.
  std::ofstream(target) << "";
  fs::create_symlink(target, dir_ / "link");
  EXPECT_EQ(AutostartExec((dir_ / "link").string()), target.string() + " --background");
  EXPECT_EQ(AutostartExec("/no/such/tavry"), "/no/such/tavry --background");
}

}  // namespace
}  // namespace tavry
