// The settings file in a real configuration folder of a temporary home.
#include "tavry/config/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "tavry/config/app_config.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;

// Each test gets its own root named after the process id and the test, with XDG_CONFIG_HOME
// pointing inside it, so the accessors under test use a file no other test sees. Tests change
// settings through those accessors or plant text with WriteRaw, then look at the result through
// the getters or at the raw keys through Stored.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("tavry-settings-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a leftover root would give DefaultsWithNoFile a file
    // to read.
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    for (const char* name : kEnv) {
      const char* value = getenv(name);
      // An unset variable is kept as nullopt, apart from one set to "", so TearDown can unset it
      // again instead of leaving it empty. Entries follow the order of kEnv, which TearDown relies
      // on.
      saved_env_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  // The process's environment is shared by every test of the binary: what these tests set is put
  // back, or a later test would dial the address left here.
  void TearDown() override {
    for (size_t i = 0; i < std::size(kEnv); ++i) {
      if (saved_env_[i]) {
        setenv(kEnv[i], saved_env_[i]->c_str(), 1);
      } else {
        unsetenv(kEnv[i]);
      }
    }
    fs::remove_all(root_);
  }

  std::string Path() const { return (root_ / "config" / "tavry" / "config.json").string(); }
  // Makes the folder first because no setter may have run yet. The stream is a temporary that
  // closes at the end of the statement, so the text is on disk before the next read.
  void WriteRaw(const std::string& text) {
    fs::create_directories(fs::path(Path()).parent_path());
    std::ofstream(Path()) << text;
  }
  // Parses the file directly and not through DecodeAppConfig, so a test sees the keys as written,
  // including ones the decoder would ignore.
  nlohmann::json Stored() const { return nlohmann::json::parse(base::ReadFile(Path()).value()); }
  std::string Folder(const std::string& name) {
    fs::create_directories(root_ / name);
    return (root_ / name).string();
  }

  static constexpr const char* kEnv[] = {"XDG_CONFIG_HOME", "TAVRY_CLOUD_ADDR", "TAVRY_SITE_URL"};
  std::vector<std::optional<std::string>> saved_env_;
  fs::path root_;
};

TEST_F(SettingsTest, DefaultsWithNoFile) {
  ThemeChoice t = ThemePrefs();
  EXPECT_EQ(t.mode, "system");
  EXPECT_TRUE(t.dark);
  EXPECT_EQ(t.hue, 260);
  AppConfig c = LoadAppConfig();
  EXPECT_EQ(c.TextZoom(), 1);
  EXPECT_EQ(c.DeviceLoad(), "full");
  EXPECT_EQ(c.CaptureHotkey(), "ctrl+alt+space");
  EXPECT_EQ(c.CaptureTarget(), "daily");
  EXPECT_EQ(c.Protection(), "none");
  EXPECT_EQ(CloudUrl(), kDefaultNode);
  EXPECT_FALSE(fs::exists(Path())) << "reading never writes";
}

// A stored mode outside the three known ones falls back to "system" without costing the other
// keys: "sepia" with hue 30 keeps the 30. Hues are accepted from 0 up to but not including 360, so
// 0 stays and 360 becomes 260. A file that lacks themeDark gives dark false under "system",
// whereas no file at all gives dark true.
TEST_F(SettingsTest, ThemeModeAndHueTable) {
  struct Case {
    const char* file;
    const char* mode;
    bool dark;
    double hue;
  } cases[] = {
      {R"({"themeMode":"dark","themeDark":false})", "dark", true, 260},
      {R"({"themeMode":"system","themeDark":true})", "system", true, 260},
      {R"({"themeMode":"system"})", "system", false, 260},
      {R"({"themeMode":"light","themeDark":true})", "light", false, 260},
      {R"({"themeMode":"sepia","themeHue":30})", "system", false, 30},
      {R"({"themeHue":360})", "system", false, 260},
      {R"({"themeHue":-1})", "system", false, 260},
      {R"({"themeHue":0})", "system", false, 0},
  };
  for (const Case& c : cases) {
    WriteRaw(c.file);
    ThemeChoice t = ThemePrefs();
    EXPECT_EQ(t.mode, c.mode) << c.file;
    EXPECT_EQ(t.dark, c.dark) << c.file;
    EXPECT_EQ(t.hue, c.hue) << c.file;
  }
  // "/a" and "/b" hold hues out of range and "/x" has no entry, so all three take the theme's 120
  // and report it as not their own.
  WriteRaw(R"({"themeHue":120,"vaultHues":{"/a":360,"/b":-1,"/c":42}})");
  for (const char* folder : {"/a", "/b", "/x"}) {
    VaultHueChoice h = VaultHue(folder);
    EXPECT_FALSE(h.own) << folder;
    EXPECT_EQ(h.hue, 120) << folder;
  }
  EXPECT_TRUE(VaultHue("/c").own);
  EXPECT_EQ(VaultHue("/c").hue, 42);
}

TEST_F(SettingsTest, FileLayoutKeysAndMode) {
  // These two keys are written even when nothing is set; the other fields of an empty config leave
  // no key.
  EXPECT_EQ(EncodeAppConfig(AppConfig{}), "{\n  \"recentVaults\": null,\n  \"cloudURL\": \"\"\n}");
  AppConfig c;
  // Zero, the empty string and false are real choices here and must reach the file, while the
  // untouched themeDark must not. Dropping values that merely look empty would turn hue 0 back
  // into 260.
  c.theme_hue = 0;
  c.person_name = "";
  c.usage_reports = false;
  // Given in reverse to show that the file lists folders in sorted order, with 10 written without
  // a fraction. The salt bytes 1, 2, 3 become base64 "AQID".
  c.vault_hues = {{"/b", 10}, {"/a", 20.5}};
  c.protection_salt = {1, 2, 3};
  c.text_zoom = 1.25;
  std::string text = EncodeAppConfig(c);
  EXPECT_NE(text.find("\"themeHue\": 0,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"personName\": \"\","), std::string::npos) << text;
  EXPECT_NE(text.find("\"usageReports\": false,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"/a\": 20.5,\n    \"/b\": 10"), std::string::npos) << text;
  EXPECT_NE(text.find("\"protectionSalt\": \"AQID\""), std::string::npos) << text;
  EXPECT_EQ(text.find("themeDark"), std::string::npos);
  EXPECT_EQ(DecodeAppConfig(text).value(), c);

  SetFastSyncPref(true);
  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the capture token";
}

TEST_F(SettingsTest, BadValuesKeepTheRestAndUnknownKeysGo) {
  // One element of the wrong type discards its whole list: slashRecent loses "a" along with the 2.
  // The damage stops at that key, so fastSync and captureNote still load.
  WriteRaw(R"({"textZoom":"big","fastSync":true,"mystery":1,"recentVaults":[1],
               "slashRecent":["a",2],"personName":null,"captureNote":"n.md"})");
  AppConfig c = LoadAppConfig();
  EXPECT_EQ(c.TextZoom(), 1);
  EXPECT_TRUE(c.fast_sync);
  EXPECT_FALSE(c.recent_vaults);
  EXPECT_TRUE(c.slash_recent.empty());
  EXPECT_FALSE(c.person_name);
  EXPECT_EQ(c.capture_note, "n.md");
  // A change to unrelated fields rewrites the whole file from the decoded config, which is why
  // "mystery" disappears while the understood keys survive.
  SetNotifyPrefs(true, false);
  nlohmann::json stored = Stored();
  EXPECT_FALSE(stored.contains("mystery"));
  EXPECT_EQ(stored["fastSync"], true);
  EXPECT_EQ(stored["captureNote"], "n.md");
  // An out-of-range zoom reads back as the default 1, not as the nearest limit.
  for (double zoom : {0.4, 3.1}) {
    SetTextZoom(zoom);
    EXPECT_EQ(LoadAppConfig().TextZoom(), 1) << zoom;
  }
}

// Negative zero would be written "-0" and read back as the integer 0, so a saved file would
// change on the next save.
TEST(AppConfigText, NegativeZeroIsKeptAsZero) {
  // Both spellings parse to negative zero, since a zero mantissa stays zero whatever the exponent.
  // The texts are compared because -0.0 == 0.0 holds, so comparing values would miss the sign.
  auto config = DecodeAppConfig(R"({"themeHue":-0e999,"vaultHues":{"v":-0.0}})");
  ASSERT_TRUE(config.ok());
  std::string written = EncodeAppConfig(*config);
  auto again = DecodeAppConfig(written);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(EncodeAppConfig(*again), written);
  EXPECT_EQ(written.find("-0"), std::string::npos) << written;
}

TEST_F(SettingsTest, ABrokenFileIsKeptAsideNotOverwritten) {
  // The trailing comma and missing closing brace make the text unparsable, although its first keys
  // look fine.
  const std::string broken = R"({"recentVaults":["/keep/me"], "protection": "passphrase",)";
  WriteRaw(broken);
  EXPECT_EQ(LoadAppConfig(), AppConfig{});
  SetFastSyncPref(true);
  EXPECT_EQ(Stored()["fastSync"], true);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(fs::path(Path()).parent_path())) {
    // rfind with position 0 matches at the start of the name only, so this is a prefix test;
    // whatever follows the prefix is left open.
    if (e.path().filename().string().rfind("config.json.broken-", 0) == 0) aside.push_back(e);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(base::ReadFile(aside[0].string()).value(), broken);
  // A JSON text that is not an object holds nothing of ours either, and is kept the same way.
  WriteRaw("[1, 2]");
  SetFastSyncPref(false);
  // An off flag is stored by leaving its key out, so the new file has no fastSync at all.
  EXPECT_FALSE(Stored().contains("fastSync"));
}

TEST_F(SettingsTest, RecentVaults) {
  // The folders must exist on disk, because RecentVaults drops an entry that has neither a folder
  // nor a non-empty access record.
  std::string a = Folder("a"), b = Folder("b"), c = Folder("c"), gone = Folder("gone");
  for (const std::string& f : {a, b, c}) RememberVault(f);
  EXPECT_EQ(RecentVaults(), (std::vector<std::string>{c, b, a}));
  RememberVault(a);
  EXPECT_EQ(RecentVaults(), (std::vector<std::string>{a, c, b}));
  RememberVault(gone);
  fs::remove(gone);
  // A folder that is gone but keeps an access record stays.
  UpdateAppConfig([&](AppConfig& cfg) {
    cfg.vault_bookmarks[b] = {};
    return true;
  });
  // The stored order was gone, a, c, b. The removed folder has no record, so it drops out and the
  // others keep their order.
  EXPECT_EQ(RecentVaults(), (std::vector<std::string>{a, c, b}));
  EXPECT_EQ(Stored()["recentVaults"], nlohmann::json({a, c, b})) << "the shortened list is stored";
  ForgetVault(c);
  EXPECT_EQ(RecentVaults(), (std::vector<std::string>{a, b}));
  EXPECT_TRUE(HeldVaults().empty());
  fs::create_directories(fs::path(b) / ".tavry");
  std::ofstream(fs::path(b) / ".tavry" / "keyring.json") << "{}";
  // The keyring file's presence is what counts: "{}" is enough for b, while a has no such file and
  // is left out.
  EXPECT_EQ(HeldVaults(), std::vector<std::string>{b});
}

TEST_F(SettingsTest, RelocateTouchesOnlyTheMovedVault) {
  UpdateAppConfig([](AppConfig& c) {
    c.recent_vaults = {"/x", "/old", "/y"};
    c.open_vaults = {"/old"};
    c.vault_hues = {{"/old", 30}, {"/y", 40}};
    c.capture_vault = "/old";
    // The note holds the same text as the vault path on purpose: a replacement by value across all
    // fields would change it too.
    c.capture_note = "/old";
    c.vault_bookmarks = {{"/old", {1}}};
    return true;
  });
  RelocateVaultConfig("/old", "/new");
  AppConfig c = LoadAppConfig();
  // The moved vault keeps its middle place; it is not brought to the front as RememberVault would
  // do.
  EXPECT_EQ(*c.recent_vaults, (std::vector<std::string>{"/x", "/new", "/y"}));
  EXPECT_EQ(c.open_vaults, std::vector<std::string>{"/new"});
  EXPECT_EQ(c.vault_hues, (std::map<std::string, double>{{"/new", 30}, {"/y", 40}}));
  EXPECT_EQ(c.capture_vault, "/new");
  EXPECT_EQ(c.capture_note, "/old");
  // The access record is not carried over to the new path, and the old one is gone.
  EXPECT_TRUE(c.vault_bookmarks.empty());
}

TEST_F(SettingsTest, SlashRecent) {
  for (const char* n : {"a", "b", "c", "d", "e"}) NoteSlashUsed(n);
  struct stat before;
  ASSERT_EQ(::stat(Path().c_str(), &before), 0);
  EXPECT_EQ(NoteSlashUsed("e"), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
  struct stat after;
  ASSERT_EQ(::stat(Path().c_str(), &after), 0);
  // The check rests on a save putting a new file in place of the old one, which would show as a
  // different inode.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the name already first writes nothing";
  // A sixth name pushes out the oldest, "a". Reusing "c" below only moves it from fourth place to
  // the front, so nothing is lost.
  EXPECT_EQ(NoteSlashUsed("f"), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
  EXPECT_EQ(NoteSlashUsed("c"), (std::vector<std::string>{"c", "f", "e", "d", "b"}));
}

TEST_F(SettingsTest, ConcurrentChangesAllLand) {
  std::vector<std::jthread> tasks;
  // Each thread stores a different folder, so two changes that read the same old file and wrote in
  // turn would lose an entry and leave fewer than 16.
  for (int i = 0; i < 16; ++i) {
    tasks.emplace_back([i] { SetVaultHue("/v" + std::to_string(i), true, i); });
  }
  // Destroying a jthread joins it, so all the changes have finished before the file is counted.
  tasks.clear();
  EXPECT_EQ(LoadAppConfig().vault_hues.size(), 16u);
}

TEST_F(SettingsTest, EnvironmentAddresses) {
  EXPECT_FALSE(NodeChosen(kDefaultNode)) << "the default is reached, not chosen";
  SetCloudUrl("node.example:9443");
  EXPECT_EQ(CloudUrl(), "node.example:9443");
  EXPECT_TRUE(NodeChosen("node.example:9443"));
  EXPECT_FALSE(NodeChosen(kDefaultNode));
  setenv("TAVRY_CLOUD_ADDR", "other:1", 1);
  EXPECT_EQ(CloudUrl(), "other:1");
  EXPECT_TRUE(NodeChosen("other:1"));
  EXPECT_FALSE(NodeChosen("node.example:9443")) << "the environment's address stands in for it";
  unsetenv("TAVRY_CLOUD_ADDR");
  SetCloudUrl(kDefaultNode);
  // The same address that was not chosen at the top of the test is chosen now, because it is
  // stored explicitly.
  EXPECT_TRUE(NodeChosen(kDefaultNode));
  EXPECT_EQ(SiteUrl(), kDefaultSite);
  setenv("TAVRY_SITE_URL", "https://example.org//", 1);
  EXPECT_EQ(SiteUrl(), "https://example.org");
}

}  // namespace
}  // namespace tavry
