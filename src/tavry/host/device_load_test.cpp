// The device load level in a real settings file, through the page's methods with a vault open
// whose background pass counts its starts.
#include "tavry/host/device_load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "reconcile/coordinator/assets/attachment_rules.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;

class DeviceLoadTest : public testing::MethodTableTest {
 protected:
  std::string ConfigFile() { return AppConfigPath().value(); }
  ino_t ConfigInode() {
    struct stat st {};
    stat(ConfigFile().c_str(), &st);
    return st.st_ino;
  }
  void Store(const std::string& text) {
    UpdateAppConfig([&](AppConfig& c) {
      c.device_load = text;
      return true;
    });
  }
  // Waits up to 30 s for the pass to have started `n` times in all.
  bool PassStarts(int n) {
    for (int i = 0; i < 3000 && starts_ < n; ++i) std::this_thread::sleep_for(10ms);
    return starts_ >= n;
  }

  std::atomic<int> starts_{0};
};

TEST_F(DeviceLoadTest, LevelsAreStoredAndANewOneRestartsTheOpenVaultsPasses) {
  Svc().passes().SetIndexPass([this](std::stop_token, const RuntimePtr&) { ++starts_; });
  OpenWith({{"A.md", "a\n"}});
  ASSERT_TRUE(PassStarts(1));
  EXPECT_EQ(Ok("DeviceLoad", appshell::Json::array()),
            (appshell::Json{{"level", "full"}, {"default", "full"}}));

  // Case matters; nothing is stored for a refused text.
  auto refused = Call("SetDeviceLoad", appshell::Json::array({"Full"}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "not a device-load level: \"Full\"");
  EXPECT_FALSE(Call("SetDeviceLoad", appshell::Json::array({7})).ok());

  Ok("SetDeviceLoad", appshell::Json::array({"light"}));
  EXPECT_EQ(LoadAppConfig().device_load, "light");
  ASSERT_TRUE(PassStarts(2));
  EXPECT_EQ(Ok("DeviceLoad", appshell::Json::array())["level"], "light");

  // The same level again writes nothing and restarts nothing.
  ino_t before = ConfigInode();
  Ok("SetDeviceLoad", appshell::Json::array({"light"}));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ConfigInode(), before);
  EXPECT_EQ(starts_, 2);

  // An unknown stored text reads as full; storing full writes it but changes nothing.
  Store("turbo");
  EXPECT_EQ(CurrentDeviceLoad(), "full");
  Ok("SetDeviceLoad", appshell::Json::array({"full"}));
  EXPECT_EQ(LoadAppConfig().device_load, "full");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(starts_, 2);
}

// The picture-text pass starts beside the index pass only once the process gave its leave, and
// every coordinator asks the service's power probe.
TEST_F(DeviceLoadTest, ThePictureTextPassWaitsForLeaveAndCoordinatorsAskThePowerProbe) {
  std::atomic<int> ocr_starts{0};
  Svc().passes().SetIndexPass([this](std::stop_token, const RuntimePtr&) { ++starts_; });
  Svc().passes().SetOcrPass([&](std::stop_token stop, const RuntimePtr&) {
    ++ocr_starts;
    while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
  });
  std::atomic<bool> mains{false};
  Svc().passes().SetPowerProbe([&] { return mains.load(); });
  OpenWith({{"A.md", "a\n"}});
  ASSERT_TRUE(PassStarts(1));
  auto c = Svc().CoordinatorWait({1}, 30s).coord;
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->attachment_policy().OnMains());
  mains = true;
  EXPECT_TRUE(c->attachment_policy().OnMains());
  EXPECT_EQ(ocr_starts, 0);

  AllowOcr();
  Ok("SetDeviceLoad", appshell::Json::array({"light"}));
  ASSERT_TRUE(PassStarts(2));
  for (int i = 0; i < 3000 && ocr_starts == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ocr_starts, 1);
  // A restart stops the running picture-text pass before it starts the next.
  Ok("SetDeviceLoad", appshell::Json::array({"balanced"}));
  ASSERT_TRUE(PassStarts(3));
  for (int i = 0; i < 3000 && ocr_starts < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ocr_starts, 2);
}

TEST_F(DeviceLoadTest, WithNoVaultOpenANewLevelIsOnlyStored) {
  BindMethodTable(b_, Svc());
  Ok("SetDeviceLoad", appshell::Json::array({"balanced"}));
  EXPECT_EQ(CurrentDeviceLoad(), "balanced");
  auto changed = StoreDeviceLoad("balanced");
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(*changed);
}

TEST_F(DeviceLoadTest, TheApplicationIconFaceMethod) {
  BindMethodTable(b_, Svc());
  appshell::Json f = Ok("AppIconFace", appshell::Json::array({15, true, false}));
  EXPECT_EQ(f["bucket"], 30);
  EXPECT_EQ(f["neutral"], false);
  EXPECT_EQ(f["name"], "tavry-t015-l");
  EXPECT_TRUE(f["png"].get<std::string>().starts_with("iVBORw0KGgo"));  // the PNG signature
  appshell::Json none = Ok("AppIconFace", appshell::Json::array());
  EXPECT_EQ(none["neutral"], true);
  EXPECT_EQ(none["name"], "tavry-t260-l");
}

}  // namespace
}  // namespace tavry
