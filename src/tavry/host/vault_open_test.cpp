// Opening, creating, reattaching, moving and renaming vault folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/mutex.h"
#include "failure/failure.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/service/host_methods.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using testing::HostTest;

class VaultOpenTest : public HostTest {};

// Takes OpenPath's refusals one at a time: notes without a choice, a revocation record in its two
// wordings, and a folder that does not exist.
TEST_F(VaultOpenTest, TheChecksBeforeOpeningAFolder) {
  // A folder of notes needs the plain-files choice first.
  std::string notes = Folder("Notes", {{"a.md", "# A\n"}});
  auto refused = Svc().opening().OpenVault({}, notes);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(failure::HasCode(refused.error(), kHoldsNotesCode));
  // The refusal comes before registration, so no runtime may be left behind.
  EXPECT_TRUE(Svc().AllRuntimes().empty());
  ASSERT_TRUE(Svc().folders().ChoosePlainFilesForFolder(notes).ok());
  ASSERT_TRUE(Svc().opening().OpenVault({}, notes).ok());
  // The front entry is the folder opened last, which shows that a successful opening is
  // remembered.
  EXPECT_EQ(RecentVaults().front(), notes);

  // A revoked folder names when it was revoked.
  setenv("TZ", "UTC", 1);
  std::string revoked = Folder("Gone");
  fs::create_directories(fs::path(revoked) / ".tavry");
  std::ofstream(fs::path(revoked) / ".tavry" / "revoked.json")
      << R"({"reason":"device","at":1700000000000,"vaultId":"ab","name":"Gone"})";
  // 1700000000000 milliseconds is 22:13:20 UTC on Nov 14, 2023. The time zone is fixed above
  // because a zone two hours ahead would already show Nov 15.
  EXPECT_EQ(Svc().opening().OpenVault({}, revoked).error().Text(),
            "this device was revoked from this vault on Nov 14, 2023, and its notes were removed "
            "from this device. To use it again, open a new invitation link");
  // Opening the stream truncates the earlier record. With a time of 0 and another reason, the
  // message changes its wording and carries no date.
  std::ofstream(fs::path(revoked) / ".tavry" / "revoked.json") << R"({"reason":"removed","at":0})";
  EXPECT_EQ(Svc().opening().OpenVault({}, revoked).error().Text(),
            "you were removed from this vault, and its notes were removed from this device. To "
            "use it again, open a new invitation link");

  EXPECT_FALSE(Svc().opening().OpenVault({}, (root_ / "missing").string()).ok());
}

// Follows a locked folder through its states: no entry in the account, an entry with keys, and an
// entry the person has forgotten. The refusal code and ReattachableEntry must change with the
// entry alone, as the folder stays the same.
TEST_F(VaultOpenTest, LockedKeysThatTheAccountHoldsAreReattached) {
  std::string root = MadeVault("Notes");
  auto ring = vsync::ParseKeyring(*base::ReadFile(root + "/.tavry/keyring.json"));
  // The device file sealed in a mode whose key this device never had.
  auto device = vsync::ParseDevice(*base::ReadFile(root + "/.tavry/device.json"));
  ASSERT_TRUE(device.ok());
  base::Key32 other;
  other[0] = 9;
  // The key is set only while MarshalDevice seals the file, and cleared after the write. Left in
  // place, it would be available to the openings below and the folder might not count as locked.
  atrest::Set(other);
  device->protection.mode = "keystore";
  ASSERT_TRUE(
      atomicfile::WriteFile(root + "/.tavry/device.json", *vsync::MarshalDevice(*device), 0600)
          .ok());
  atrest::Set(std::nullopt);

  auto without = Svc().folders().ReattachVaultFolder({}, root);
  EXPECT_EQ(without.error().Text(), "your account holds no keys for the vault in this folder");

  PersonVault entry;
  // The id comes from the folder's own keyring, because ReattachableEntry matches entries by vault
  // id and not by name or path.
  entry.vault_id = ring->vault_id;
  entry.name = "Notes";
  entry.carries_keys = true;
  {
    // The inner block releases the mutex before the service is called, since that call consults
    // these same entries.
    base::MutexLock lock(identity_->mu);
    identity_->vaults = {entry};
  }
  auto coded = Svc().opening().OpenVault({}, root);
  EXPECT_TRUE(failure::HasCode(coded.error(), kNeedsReattachCode)) << coded.error().Text();
  (void)Svc().folders().ReattachVaultFolder({}, root);
  // The result of the reattachment is ignored above; what counts is that the identity was asked
  // exactly once, with this root.
  EXPECT_EQ(identity_->Copy(&testing::TestIdentity::reattached), std::vector<std::string>{root});

  {
    base::MutexLock lock(identity_->mu);
    // Any time other than 0 marks the entry as forgotten, which rules it out even though it still
    // carries keys.
    identity_->vaults[0].forgotten_at = 5;
  }
  EXPECT_FALSE(Svc().opening().ReattachableEntry(root));
}

// Shows that Info reads the keyring file again on each call, so edits on disk appear without
// opening the vault.
TEST_F(VaultOpenTest, ALimitedReplicaSaysSo) {
  std::string root = MadeVault("Shared");
  auto ring = vsync::ParseKeyring(*base::ReadFile(root + "/.tavry/keyring.json"));
  ring->limited_to = std::string(32, 'a');
  ASSERT_TRUE(
      atomicfile::WriteFile(root + "/.tavry/keyring.json", vsync::MarshalKeyring(*ring), 0600)
          .ok());
  EXPECT_TRUE(Info(root).limited);
  std::ofstream(root + "/.tavry/keyring.json") << "{broken";
  // A keyring that cannot be parsed reads as not limited, and Info still answers.
  EXPECT_FALSE(Info(root).limited);
  // The key still matches with the keyring broken, so it does not depend on that file's contents.
  // It is 12 characters long and changes with the path.
  EXPECT_EQ(Info(root).key, VaultKey(root));
  EXPECT_EQ(VaultKey(root).size(), 12u);
  EXPECT_NE(VaultKey(root), VaultKey(root + "x"));
}

// Covers creating a vault by name in the vaults folder and then the listing of that folder, which
// reuses what the first half left there.
TEST_F(VaultOpenTest, CreatingByName) {
  const std::string here = *VaultsDir();
  // Empty and blank names, the two dot names and both kinds of slash are refused, as none of them
  // names a single folder.
  for (const char* bad : {"", "  ", ".", "..", "a/b", "a\\b"}) {
    auto refused = Svc().folders().CreateVaultNamed({}, bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_NE(refused.error().Text().find("is not a usable vault name"), std::string::npos);
  }
  fs::create_directories(here);
  // A plain file is enough to take the name; it need not be a vault or even a folder.
  std::ofstream(fs::path(here) / "Taken");
  EXPECT_EQ(Svc().folders().CreateVaultNamed({}, "Taken").error().Text(),
            "there is already a vault called \"Taken\" here");
  // The spaces around the name are trimmed, so the folder is called Plans, and the new vault is
  // bound to view 3.
  auto made = Svc().folders().CreateVaultNamed({3}, "  Plans ");
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_EQ(made->path, base::JoinPath(here, "Plans"));
  EXPECT_EQ(Svc().Rt({3})->root, made->path);
  ASSERT_NE(Svc().CoordinatorWait({3}, std::chrono::seconds(30)).coord, nullptr);

  // An empty .tavry folder is enough to be listed, but without keys, which is why alpha and Beta
  // get no "k" below.
  fs::create_directories(fs::path(here) / "alpha" / ".tavry");
  fs::create_directories(fs::path(here) / "Beta" / ".tavry");
  fs::create_directories(fs::path(here) / ".hidden" / ".tavry");
  fs::create_directories(fs::path(here) / "plain");
  auto list = Svc().folders().VaultsHere();
  ASSERT_TRUE(list.ok() && *list);
  std::vector<std::string> names;
  for (const VaultHere& v : **list)
    names.push_back(v.name + (v.open ? "+" : "") + (v.keyed ? "k" : ""));
  // The order ignores case: by bytes, Beta would come before alpha. The hidden folder, the folder
  // without .tavry and the file Taken are left out, and Plans is both open and keyed.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Plans+k"}));
}

// Two views share one runtime here, so a move has to carry both to the new root. The refused moves
// come first and must leave the vault usable for the real one.
TEST_F(VaultOpenTest, MovingAndRenamingTheOpenVault) {
  std::string root = MadeVault("b");
  ASSERT_TRUE(Svc().opening().OpenVault({1}, root).ok());
  Svc().Bind({2}, Svc().Rt({1}));
  Svc().Bind({1}, Svc().Rt({1}));

  EXPECT_EQ(Svc().folders().MoveVault({1}, root + "/")->path, root)
      << "its own root closes nothing";
  EXPECT_EQ(Svc().folders().MoveVault({1}, root + "/sub").error().Text(),
            "a vault cannot be moved into itself");
  // An existing folder is refused as the destination; the move does not put the vault inside it.
  Folder("taken");
  EXPECT_EQ(Svc().folders().MoveVault({1}, (root_ / "taken").string()).error().Text(),
            (root_ / "taken").string() + " already exists");
  // The message names the missing parent, not the full destination.
  EXPECT_EQ(Svc().folders().MoveVault({1}, (root_ / "no" / "x").string()).error().Text(),
            (root_ / "no").string() + " is not a folder");
  EXPECT_EQ(Svc().folders().RenameVault({1}, "Notes/Old").error().Text(),
            "\"Notes/Old\" is not a usable vault name");

  // Clears the events from the opening, so the checks below see only what the move sends.
  events_.Clear();
  auto moved =
      Svc().folders().MoveVault({1}, root + "c");  // a sibling whose name begins with the vault's
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(moved->path, root + "c");
  EXPECT_FALSE(fs::exists(root));
  EXPECT_EQ(Svc().Rt({1})->root, root + "c");
  EXPECT_EQ(Svc().Rt({2})->root, root + "c");
  EXPECT_EQ(RecentVaults().front(), root + "c");
  auto names2 = events_.Names(2);
  // The other view is told by an event that its vault moved. View 1 asked for the move and gets
  // the new path in the answer, so it must not receive the event.
  EXPECT_NE(std::find(names2.begin(), names2.end(), "vault:moved"), names2.end());
  auto names1 = events_.Names(1);
  EXPECT_EQ(std::find(names1.begin(), names1.end(), "vault:moved"), names1.end());

  auto renamed = Svc().folders().RenameVault({1}, "  Renamed ");
  ASSERT_TRUE(renamed.ok()) << renamed.error().Text();
  // A rename keeps the parent folder and trims the name.
  EXPECT_EQ(renamed->path, (root_ / "Renamed").string());
}

// A failed move must leave things as they were: the vault open at its old root, both views bound
// to it, and the error carrying its record.
TEST_F(VaultOpenTest, AFailedRenameReopensTheVaultWhereItWas) {
  // A rename that fails for real: into a read-only folder, or (where permissions do not stop this
  // process) onto another file system.
  std::string dest;
  // Root ignores permission bits, so a read-only folder would not stop its rename; for root the
  // move has to cross file systems.
  if (geteuid() != 0) {
    fs::create_directories(root_ / "readonly");
    fs::permissions(root_ / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    dest = (root_ / "readonly" / "moved").string();
  } else {
    struct stat here, shm;
    // Equal device numbers mean both folders are on one file system, where the rename would
    // succeed and the test would prove nothing.
    if (::stat(root_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev) {
      GTEST_SKIP() << "no folder here makes a rename fail";
    }
    // The process id keeps test runs in parallel from sharing a destination.
    dest = "/dev/shm/tavry-move-" + std::to_string(getpid());
  }
  std::string root = MadeVault("Notes");
  ASSERT_TRUE(Svc().opening().OpenVault({1}, root).ok());
  Svc().Bind({2}, Svc().Rt({1}));
  Svc().Bind({1}, Svc().Rt({1}));
  events_.Clear();

  auto moved = Svc().folders().MoveVault({1}, dest);
  ASSERT_FALSE(moved.ok());
  // A search that may only match at position 0 is a prefix test; the system's own reason follows
  // and is not fixed here.
  EXPECT_EQ(moved.error().Text().rfind("moving the vault: ", 0), 0u) << moved.error().Text();
  const auto* reopened = base::As<VaultReopenedError>(moved.error());
  ASSERT_NE(reopened, nullptr) << "the answer carries the reopened vault";
  EXPECT_EQ(reopened->info(), Info(root));
  EXPECT_FALSE(fs::exists(dest));
  for (appshell::ViewId view : {1u, 2u}) {
    ASSERT_NE(Svc().Rt({view}), nullptr);
    EXPECT_EQ(Svc().Rt({view})->root, root);
  }
  EXPECT_EQ(RecentVaults().front(), root);
  // The reopened vault must also get a working coordinator, not just a bound runtime.
  EXPECT_NE(Svc().CoordinatorWait({1}, std::chrono::seconds(30)).coord, nullptr);
  std::error_code ec;  // no such folder when the move went across file systems
  // Gives the owner's rights back so the folder can be cleaned up; the error code keeps a missing
  // folder from throwing.
  fs::permissions(root_ / "readonly", fs::perms::owner_all, fs::perm_options::add, ec);
}

// Goes through the bound methods by name, as the page does, and checks the JSON that comes back.
TEST_F(VaultOpenTest, ThePageReachesTheHostThroughItsMethods) {
  appshell::Bindings b;
  BindHostMethods(b, Svc());
  auto call = [&](const char* name, appshell::Json args) {
    // Each call carries view 4, so the vault opened by one call is the current vault of the next.
    return (*b.Find(name))(appshell::CallContext{4}, args);
  };
  std::string root = MadeVault("Notes");
  auto opened = call("OpenVault", {root});
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ((*opened)["path"], root);
  EXPECT_EQ((*call("CurrentVault", appshell::Json::array()))["path"], root);
  EXPECT_EQ((*call("OpenVaults", appshell::Json::array()))[0]["current"], true);
  // Without a vaults folder the answer is null, which the page can tell from an empty list.
  EXPECT_EQ(*call("VaultsHere", appshell::Json::array()), appshell::Json()) << "no vaults folder";
  EXPECT_EQ(*call("RemovedVaultPaths", appshell::Json::array()), appshell::Json::array());
  EXPECT_EQ(call("ClearRemovedVault", {root}).error().Text(),
            "that vault has not been removed from this device");
  EXPECT_TRUE(call("Unlock", {42}).ok()) << "no protection: nothing to unlock";
  EXPECT_EQ(call("SetProtection", {"odd", ""}).error().Text(), "\"odd\" is not a protection mode");
  EXPECT_EQ((*call("ProtectionStatus", appshell::Json::array()))["chosen"], false);
  ASSERT_TRUE(call("CloseVault", appshell::Json::array()).ok());
  // After closing, the current vault is an empty record, not an error.
  EXPECT_EQ(*call("CurrentVault", appshell::Json::array()), ToJson(VaultInfo{}));
}

}  // namespace
}  // namespace tavry
