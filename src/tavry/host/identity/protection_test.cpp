// Device key protection over real identity and vault folders, with the Secret Service fake on a
// private session bus: the modes, unlocking and locking, crashes at each rewrite of a change of
// mode, and the away lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "atomicfile/atomicfile.h"
#include "atrest/secret_service_test_util.h"
#include "base/fs.h"
#include "base/reexec_test_util.h"
#include "failure/failure.h"
#include "tavry/config/app_config.h"
#include "tavry/config/identity.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/protected_files.h"
#include "tavry/host/vault_host_test_util.h"
#include "vident/roots.h"

namespace tavry {
namespace {

const bool kOnPrivateBus =
    base::ReexecUnderForTests("TAVRY_TEST_PRIVATE_BUS", {"dbus-run-session", "--"});

namespace fs = std::filesystem;
using testing::HostTest;

// A keystore that can also keep items behind the person's own unlock, as a platform other than
// the Secret Service offers.
class PresenceStore : public atrest::PresenceKeystore {
 public:
  base::Result<void> Delete(std::string_view name) override { return mem_.Delete(name); }
  base::Result<Item> Get(std::string_view name) override { return mem_.Get(name); }
  std::string Name() const override { return "presence"; }
  base::Result<void> Put(std::string_view name, const base::Key32& s) override {
    return mem_.Put(name, s);
  }
  bool PresenceAvailable() override { return true; }
  base::Result<void> PutPresence(std::string_view name, const base::Key32& s) override {
    return mem_.Put(name, s);
  }

 private:
  atrest::MemoryKeystore mem_;
};

class ProtectionTest : public HostTest {
 protected:
  // A person, two vaults among the recent ones, and the person-level device keys.
  void Device() {
    ASSERT_TRUE(kOnPrivateBus);
    std::string dir = *SettingsDir();
    fs::create_directories(dir);
    ASSERT_TRUE(vident::LoadOrCreate(dir + "/user.json").ok());
    auto device = vsync::NewDeviceFile();
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(
        atomicfile::WriteFile(dir + "/device.json", *vsync::MarshalDevice(*device), 0600).ok());
    for (const char* name : {"A", "B"}) RememberVault(MadeVault(name));
    identity_->phrase = true;
  }
  // Every protected file opens under the key now set, none left sealed.
  void ExpectEveryFileOpens() {
    auto files = ReadProtected(*SettingsDir(), RecentVaults(), {atrest::Key()});
    ASSERT_TRUE(files.ok()) << files.error().Text();
    EXPECT_EQ(files->size(), 4u);
  }
  std::string ModeOnDisk(const std::string& root) {
    auto bytes = base::ReadFile(root + "/.tavry/device.json");
    auto j = nlohmann::json::parse(*bytes);
    return j["protection"].value("mode", "");
  }
  // As after the program ended: the key gone from memory.
  void Forget() {
    Restart();
    atrest::Set(std::nullopt);
  }
};

TEST_F(ProtectionTest, KeystoreModeUnlocksAtStartWhileTheKeystoreHoldsTheItem) {
  atrest::testing::FakeSecretService fake({});
  Device();
  ASSERT_TRUE(Svc().protection().SetProtection("keystore", "").ok());
  EXPECT_EQ(fake.Items().size(), 1u);
  EXPECT_EQ(ModeOnDisk(RecentVaults()[0]), "keystore");
  Forget();
  EXPECT_FALSE(Svc().protection().UnlockProtection());
  ExpectEveryFileOpens();
  EXPECT_EQ(Svc().protection().ProtectionStatus()["keystore"], true);

  // The item gone: the device stays locked, and an unlock says why.
  auto store = atrest::Store();
  ASSERT_TRUE((*store)->Delete(Identity().app_id).ok());
  Forget();
  EXPECT_TRUE(Svc().protection().UnlockProtection());
  auto lost = Svc().protection().Unlock("");
  ASSERT_FALSE(lost.ok());
  EXPECT_TRUE(failure::HasCode(lost.error(), "protection.lost")) << lost.error().Text();
}

TEST_F(ProtectionTest, PassphraseUnlockLockAndBackToNone) {
  Device();
  ASSERT_TRUE(Svc().protection().SetProtection("passphrase", "correct horse").ok());
  ASSERT_TRUE(Svc().opening().OpenVault({}, RecentVaults()[0]).ok());
  ASSERT_NE(Svc().CoordinatorWait({}, std::chrono::seconds(30)).coord, nullptr);
  Svc().protection().Lock();
  std::vector<std::string> names = events_.Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"vaults:changed", "device:locked"}));
  EXPECT_TRUE(Svc().AllRuntimes().empty());
  EXPECT_EQ(Svc().protection().ProtectionStatus()["locked"], true);

  EXPECT_EQ(Svc().protection().SetProtection("none", "").error().Text(),
            "this device is locked; unlock it before changing how it is protected");
  auto wrong = Svc().protection().Unlock("wrong");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().Text(), "that passphrase does not open this device's keys");
  EXPECT_EQ(failure::Find(wrong.error()), nullptr);
  ASSERT_TRUE(Svc().protection().Unlock("correct horse").ok());
  ExpectEveryFileOpens();

  ASSERT_TRUE(Svc().protection().SetProtection("none", "").ok());
  AppConfig c = LoadAppConfig();
  EXPECT_EQ(c.protection, "none");
  EXPECT_TRUE(c.protection_salt.empty());
  EXPECT_EQ(ModeOnDisk(RecentVaults()[1]), "none");
  Svc().protection().Lock();
  EXPECT_EQ(events_.Count("device:locked"), 1) << "no protection, no lock";
}

TEST_F(ProtectionTest, AWrongPassphraseIsRefusedEvenWithNoFileToTryItOn) {
  ASSERT_TRUE(Svc().protection().SetProtection("passphrase", "right").ok());
  Forget();
  ASSERT_TRUE(Svc().protection().UnlockProtection());
  EXPECT_EQ(Svc().protection().Unlock("wrong").error().Text(),
            "that passphrase does not open this device's keys");
  EXPECT_TRUE(Svc().protection().Unlock("right").ok());

  // Settings of a build that kept no check value: with nothing to confirm it, no passphrase is
  // taken, since everything sealed afterwards would be sealed under it.
  UpdateAppConfig([](AppConfig& c) {
    c.protection_check.clear();
    return true;
  });
  Forget();
  EXPECT_FALSE(Svc().protection().Unlock("anything").ok());
}

TEST_F(ProtectionTest, ARefusedOrUnknownModeChangesNothing) {
  Device();
  identity_->phrase = false;
  auto refused = Svc().protection().SetProtection("passphrase", "pw");
  EXPECT_TRUE(failure::HasCode(refused.error(), "protection.needs-phrase"));
  EXPECT_EQ(Svc().protection().SetProtection("passphrase", "").error().Text(),
            "this mode needs a passphrase");
  EXPECT_EQ(Svc().protection().SetProtection("Keystore", "").error().Text(),
            "\"Keystore\" is not a protection mode");
  EXPECT_EQ(LoadAppConfig().protection, "");
  EXPECT_EQ(ModeOnDisk(RecentVaults()[0]), "none");

  UpdateAppConfig([](AppConfig& c) {
    c.protection = "tomorrow";
    return true;
  });
  Forget();
  EXPECT_TRUE(Svc().protection().UnlockProtection());
  EXPECT_EQ(Svc().protection().ProtectionStatus()["mode"], "tomorrow");
  EXPECT_EQ(Svc().protection().ProtectionStatus()["locked"], true);
}

// The change from one passphrase to another, killed after each file it rewrote (0: after the
// change was recorded, before the first): either passphrase unlocks the device afterwards, the
// change is finished, and every file opens.
TEST_F(ProtectionTest, AChangeKilledAtEachRewriteUnlocksWithEitherPassphrase) {
  for (size_t kill_at = 0; kill_at <= 4; ++kill_at) {
    for (const char* typed : {"old words", "new words"}) {
      SCOPED_TRACE(std::to_string(kill_at) + " " + typed);
      TearDown();
      SetUp();
      Device();
      ASSERT_TRUE(Svc().protection().SetProtection("passphrase", "old words").ok());
      pid_t child = fork();
      if (child == 0) {
        Svc().protection().SetRewriteStepForTesting([kill_at](size_t written) {
          if (written == kill_at) raise(SIGKILL);
        });
        (void)Svc().protection().SetProtection("passphrase", "new words");
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      Forget();
      ASSERT_TRUE(Svc().protection().UnlockProtection());
      auto unlocked = Svc().protection().Unlock(typed);
      ASSERT_TRUE(unlocked.ok()) << unlocked.error().Text();
      ExpectEveryFileOpens();
      EXPECT_TRUE(LoadAppConfig().protection_pending.empty());
      // Finished: from now on only the new passphrase opens the device.
      Forget();
      EXPECT_FALSE(Svc().protection().Unlock("old words").ok());
      EXPECT_TRUE(Svc().protection().Unlock("new words").ok());
    }
  }
}

TEST_F(ProtectionTest, AFailedRewritePutsTheRewrittenFilesBackUnderTheOldKey) {
  Device();
  ASSERT_TRUE(Svc().protection().SetProtection("passphrase", "old words").ok());
  // After two files were rewritten, the next one cannot be replaced: a folder stands where the
  // file goes.
  std::vector<std::string> roots = RecentVaults();
  std::sort(roots.begin(), roots.end());
  const fs::path target = fs::path(roots[1]) / ".tavry" / "device.json";
  const fs::path aside = target.string() + ".aside";
  Svc().protection().SetRewriteStepForTesting([&](size_t written) {
    if (written != 3) return;
    fs::rename(target, aside);
    fs::create_directories(target / "blocker");
  });
  ASSERT_FALSE(Svc().protection().SetProtection("passphrase", "new words").ok());
  fs::remove_all(target);
  fs::rename(aside, target);
  EXPECT_TRUE(LoadAppConfig().protection_pending.empty());
  Forget();
  ASSERT_TRUE(Svc().protection().Unlock("old words").ok());
  ExpectEveryFileOpens();
}

TEST_F(ProtectionTest, TheAwayLockActsAfterFiveMinutesInDeviceModeOnly) {
  atrest::SetOverrideStore(std::make_shared<PresenceStore>());
  int64_t now = 1'000'000;
  Svc().protection().SetClockForTesting([&] { return now; });
  ASSERT_TRUE(Svc().protection().SetProtection("device", "").ok());
  struct Step {
    int64_t away_for;
    bool locks;
  };
  for (Step s : {Step{299'000, false}, Step{300'000, true}}) {
    ASSERT_TRUE(Svc().protection().Unlock("").ok());
    EXPECT_FALSE(Svc().protection().LockIfAwayTooLong(false));
    now += 1000;
    EXPECT_FALSE(Svc().protection().LockIfAwayTooLong(false)) << "the first mark stays";
    now += s.away_for - 1000;
    EXPECT_EQ(Svc().protection().LockIfAwayTooLong(true), s.locks) << s.away_for;
  }
  EXPECT_EQ(Svc().protection().ProtectionStatus()["locked"], true);

  ASSERT_TRUE(Svc().protection().Unlock("").ok());
  ASSERT_TRUE(Svc().protection().SetProtection("keystore", "").ok());
  EXPECT_FALSE(Svc().protection().LockIfAwayTooLong(false));
  now += 3'600'000;
  EXPECT_FALSE(Svc().protection().LockIfAwayTooLong(true)) << "only mode device locks when away";
}

}  // namespace
}  // namespace tavry
