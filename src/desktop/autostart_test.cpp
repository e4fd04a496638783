// The autostart entry in a configuration folder of the test's own.
#include "desktop/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavry::desktop {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a scratch folder before each test, so the code under test never
// touches the real user's autostart entries.
class AutostartTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    dir_ = fs::path(testing::TempDir()) / ("tavry-autostart-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Keeps the permission bits alone, so the result compares directly with values such as 0755.
  static int Mode(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }

  fs::path dir_;
};

TEST_F(AutostartTest, PathFollowsTheConfigurationFolder) {
  EXPECT_EQ(*AutostartPath("test.App"), (dir_ / "config/autostart/test.App.desktop").string());
  // An empty XDG_CONFIG_HOME counts as unset, which sends the lookup on to HOME.
  setenv("XDG_CONFIG_HOME", "", 1);
  const char* home = getenv("HOME");
  std::string saved = home != nullptr ? home : "";
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(*AutostartPath("test.App"), "/home/ana/.config/autostart/test.App.desktop");
  setenv("HOME", "", 1);
  EXPECT_FALSE(AutostartPath("test.App").ok());
  // The environment belongs to the whole process, so HOME is put back for later tests; SetUp sets
  // XDG_CONFIG_HOME anew.
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(AutostartTest, OnWritesTheEntryAndOffRemovesIt) {
  AutostartEntry e{"test.App", true, "Tavry", "Notes", "/opt/tavry/tavry --background", "tavry"};
  // Turning it off before there is an entry or even a folder is no error.
  AutostartEntry off = e;
  // The id stays the same, so both entries resolve to the same file.
  off.on = false;
  ASSERT_TRUE(ApplyAutostart(off).ok());
  ASSERT_TRUE(ApplyAutostart(e).ok());
  fs::path entry = dir_ / "config/autostart/test.App.desktop";
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=Tavry\nComment=Notes\n"
            "Exec=/opt/tavry/tavry --background\nIcon=tavry\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(Mode(dir_ / "config/autostart"), 0755);
  EXPECT_EQ(Mode(entry), 0644);
  ASSERT_TRUE(ApplyAutostart(off).ok());
  EXPECT_FALSE(fs::exists(entry));
  // Where the folder cannot be made, the error comes back.
  fs::remove_all(dir_ / "config");
  // A plain file where the configuration folder belongs makes creating "autostart" below it fail,
  // whatever the user's permissions.
  std::ofstream(dir_ / "config") << "a file";
  EXPECT_FALSE(ApplyAutostart(e).ok());
}

}  // namespace
}  // namespace tavry::desktop
