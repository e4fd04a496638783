/*
 * Checks the desktop helpers against real process state: environment variables, a settings folder
 * below the test directory, the logger's level and the interface language. The fixture clears
 * TAVRY_LOG before and after each test and gives the settings a fresh folder. Other globals, such
 * as the metered flag, the language and the memory hook, are reset by the test that changes them.
 */
#include "tavry/config/desktop_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "i18n/i18n.h"
#include "tavry/config/app_config.h"
#include "vlog/vlog.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

class DesktopUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::path(testing::TempDir()) / ("tavry-desktop-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    unsetenv("TAVRY_LOG");
  }
  void TearDown() override {
    unsetenv("TAVRY_LOG");
    vlog::SetLevel(vlog::kInfo);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(DesktopUtilsTest, LogLevelFromTheEnvironmentElseTheSetting) {
  // "loud" names no level, so the stored "debug" decides and `fixed` stays false; " Verbose "
  // shows that letter case and outer spaces do not matter.
  struct Case {
    const char* env;  // null: unset
    const char* stored;
    vlog::Level want;
    bool fixed;
  } cases[] = {
      {" Verbose ", "info", vlog::kDebug, true}, {"normal", "debug", vlog::kInfo, true},
      {"loud", "debug", vlog::kDebug, false},    {nullptr, "trace", vlog::kDebug, false},
      {nullptr, "nonsense", vlog::kInfo, false}, {"", "", vlog::kInfo, false},
  };
  for (const Case& c : cases) {
    UpdateAppConfig([&](AppConfig& cfg) {
      cfg.log_level = c.stored;
      return true;
    });
    if (c.env != nullptr) {
      setenv("TAVRY_LOG", c.env, 1);
    } else {
      unsetenv("TAVRY_LOG");
    }
    // With kInfo as 0 this is the opposite of the wanted level, so an ApplyLogLevel that did
    // nothing would fail the case.
    vlog::SetLevel(vlog::kDebug - c.want);
    ApplyLogLevel();
    EXPECT_EQ(vlog::Current(), c.want) << (c.env ? c.env : "unset") << " / " << c.stored;
    EXPECT_EQ(LogLevel().fixed, c.fixed);
  }
}

TEST_F(DesktopUtilsTest, SetLogLevelStoresAWordAndYieldsToTheEnvironment) {
  SetLogLevel("trace");
  EXPECT_EQ(LoadAppConfig().log_level, "debug");
  EXPECT_EQ(LogLevel().level, "debug");
  SetLogLevel("");
  EXPECT_EQ(LoadAppConfig().log_level, "info");
  EXPECT_EQ(LogLevel().level, "info");
  setenv("TAVRY_LOG", "debug", 1);
  ApplyLogLevel();
  // With the variable set, the setting is still written, but the running level stays at debug.
  SetLogLevel("info");
  EXPECT_EQ(LoadAppConfig().log_level, "info");
  EXPECT_EQ(LogLevel().level, "debug");
  EXPECT_TRUE(LogLevel().fixed);
}

// Four calls make two changes: the repeats are swallowed, the vaults are told true then false, and
// dictation wakes once, on the way back to unmetered.
TEST_F(DesktopUtilsTest, MeteredChangesReachTheirHooksOnce) {
  int wakes = 0;
  std::vector<bool> followed;
  MeteredHooks hooks{[&] { ++wakes; }, [&](bool m) { followed.push_back(m); }};
  SetNetworkMetered(hooks, true);
  SetNetworkMetered(hooks, true);
  EXPECT_TRUE(NetworkMetered());
  SetNetworkMetered(hooks, false);
  SetNetworkMetered(hooks, false);
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(followed, (std::vector<bool>{true, false}));
  // Without a service nothing is reached, and the state still follows.
  SetNetworkMetered({}, true);
  EXPECT_TRUE(NetworkMetered());
  SetNetworkMetered({}, false);
}

TEST_F(DesktopUtilsTest, LabelCacheFolderAndFirstVaultName) {
  DeviceLabelResult label = DeviceLabel();
  EXPECT_FALSE(label.label.empty());
  EXPECT_FALSE(label.error.has_value());
  setenv("XDG_CACHE_HOME", "/c", 1);
  EXPECT_EQ(*PlatformCacheDir(), "/c/tavry");
  unsetenv("XDG_CACHE_HOME");
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  setenv("HOME", "/h", 1);
  EXPECT_EQ(*PlatformCacheDir(), "/h/.cache/tavry");
  // With neither XDG_CACHE_HOME nor HOME there is nothing to build the folder from, so an error is
  // expected.
  unsetenv("HOME");
  EXPECT_FALSE(PlatformCacheDir().ok());
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(FirstVaultName(), "My Vault");
  i18n::SetLang(i18n::Lang::kGerman);
  EXPECT_EQ(FirstVaultName(), "Mein Tresor");
  i18n::SetLang(i18n::Lang::kEnglish);
  int reclaimed = 0;
  SetReclaimMemory([&] { ++reclaimed; });
  ReclaimMemory();
  // The hook refers to the local counter and must be gone before the test ends. Null brings back
  // the default, so the second ReclaimMemory leaves the count at 1.
  SetReclaimMemory(nullptr);
  ReclaimMemory();
  EXPECT_EQ(reclaimed, 1);
}

}  // namespace
}  // namespace tavry
