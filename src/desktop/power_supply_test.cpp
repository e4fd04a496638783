// The mains-power probe over supply folders laid out as sysfs shows them.
#include "desktop/power_supply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tavry::desktop {
namespace {

namespace fs = std::filesystem;

// Supply folders as sysfs lays them out: each a folder of one-word files.
class PowerSupplyTest : public testing::Test {
 protected:
  // The process id and test name keep runs side by side apart. The folder is removed but not
  // created, so a test starts with no root at all.
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) /
            ("tavry-power-" + std::to_string(getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writing a supply again replaces the text of the files named and leaves its others alone. The
  // newline added here has to be trimmed by ReadSys before the words can match.
  void Supply(const std::string& name, const std::map<std::string, std::string>& files) {
    fs::create_directories(root_ / name);
    for (const auto& [file, text] : files) std::ofstream(root_ / name / file) << text << "\n";
  }
  bool Mains() { return MainsPowered(root_.string()); }

  fs::path root_;
};

TEST_F(PowerSupplyTest, ExternalPowerOrNoDischargingBatteryCountsAsMains) {
  EXPECT_TRUE(Mains());  // no folder at all
  fs::create_directories(root_);
  EXPECT_TRUE(Mains());  // a desktop: no supplies

  // The steps build on each other: the battery alone gives false, an adapter with online "0"
  // changes nothing, and the same adapter at "1" outweighs the battery that is still discharging.
  Supply("BAT0", {{"type", "Battery"}, {"status", "Discharging"}});
  EXPECT_FALSE(Mains());
  Supply("AC", {{"type", "Mains"}, {"online", "0"}});
  EXPECT_FALSE(Mains());
  Supply("AC", {{"type", "Mains"}, {"online", "1"}});
  EXPECT_TRUE(Mains());
}

TEST_F(PowerSupplyTest, BatteryStatesAndUsbSupplies) {
  // "other types" has an online supply of a kind that does not count, and a padded status that
  // still matches once trimmed. In "case matters" the type "battery" matches neither branch, so no
  // discharge is noted and the answer stays true.
  struct Case {
    const char* name;
    // Folder name to file name to text; an empty inner map makes a folder without files.
    std::map<std::string, std::map<std::string, std::string>> supplies;
    bool mains;
  } cases[] = {
      {"charging", {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}}}}, true},
      {"full", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}}}}, true},
      {"usb-c wins, listed after",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}},
        {"ucsi", {{"type", "USB_C"}, {"online", "1"}}}},
       true},
      {"usb-pd wins, listed first",
       {{"0-pd", {{"type", "USB_PD"}, {"online", "1"}}},
        {"BAT1", {{"type", "Battery"}, {"status", "Discharging"}}}},
       true},
      {"usb offline",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}},
        {"usb", {{"type", "USB"}, {"online", "0"}}}},
       false},
      {"files missing",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}, {"odd", {}}},
       false},
      {"other types",
       {{"hid", {{"type", "Wireless"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"status", " Discharging\t"}}}},
       false},
      {"case matters", {{"BAT0", {{"type", "battery"}, {"status", "Discharging"}}}}, true},
  };
  for (const Case& c : cases) {
    // Clears the supplies of the case before, which would otherwise still count.
    fs::remove_all(root_);
    for (const auto& [name, files] : c.supplies) Supply(name, files);
    EXPECT_EQ(Mains(), c.mains) << c.name;
  }
}

TEST_F(PowerSupplyTest, SupplyFilesAreReadAsBoundedText) {
  fs::create_directories(root_);
  EXPECT_EQ(ReadSys((root_ / "missing").string()), "");
  // 1 << 20 is 1048576 bytes, of which only the first 4096 may come back. There is no white space
  // in them, so trimming leaves the size as it is.
  std::ofstream(root_ / "big") << std::string(1 << 20, 'x');
  EXPECT_EQ(ReadSys((root_ / "big").string()).size(), 4096u);
  // A pipe in a file's place is not waited on.
  ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
  // The pipe has no writer, so a plain blocking open for reading would hang here.
  EXPECT_EQ(ReadSys((root_ / "pipe").string()), "");
  EXPECT_EQ(ReadSys(root_.string()), "");  // a folder
}

}  // namespace
}  // namespace tavry::desktop
