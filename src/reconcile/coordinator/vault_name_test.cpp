/*
 * Checks the name rules on plain strings and the rest on real vaults in a temporary folder, where
 * VaultsFolder::Make opens a vault once so that it gets a keyring, then lets it close. Entry and
 * MemoryPersonSets play the person set, and Recorded shows what the calls left in the local
 * settings. The crash test kills a forked child at each step of the rename and opens what remains.
 */
#include "reconcile/coordinator/vault_name.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

namespace fs = std::filesystem;

// A vaults folder holding one closed vault "Plans" with one note.
class VaultsFolder {
 public:
  VaultsFolder() {
    std::string tmpl = "/tmp/tavry-vaults-XXXXXX";
    // mkdtemp replaces the Xs in place, so it needs the string's writable buffer.
    dir_ = mkdtemp(tmpl.data());
  }
  ~VaultsFolder() { (void)base::RemoveAll(dir_); }
  std::string Make(const std::string& folder) {
    const std::string root = dir_ + "/" + folder;
    (void)base::MakeDirs(root, 0755);
    std::ofstream(root + "/Plan.md") << "first step\n";
    auto c = Coordinator::Open(root, {});
    if (!c.ok()) throw base::Panic(c.error().Text());
    // Read while the vault is open; c ends with this method, so callers get a closed vault. A
    // second Make would overwrite vault_.
    vault_ = *FolderVaultID(root);
    return root;
  }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }
  const vsync::VaultID& vault() const { return vault_; }
  // The folders that hold a vault.
  std::vector<std::string> Vaults() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (fs::exists(e.path() / ".tavry/keyring.json")) out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string dir_;
  vsync::VaultID vault_{};
};

VaultEntry Entry(const vsync::VaultID& vault, std::string name,
                 std::vector<std::string> prior = {}) {
  VaultEntry e;
  e.vault_id = vault;
  e.name = std::move(name);
  e.prior_names = std::move(prior);
  return e;
}

// Reads the record directly, since NameOriginOf would make and write one where none exists.
std::optional<localsettings::NameOrigin> Recorded(const std::string& root) {
  StateSeal seal(root + "/.tavry");
  return localsettings::Read(root, &seal).value().vault_name;
}

TEST(VaultName, FolderNamesAndTheNamesTheyCarry) {
  EXPECT_EQ(FolderNameFor("  Work/Home\\Misc \t"), "Work-Home-Misc");
  EXPECT_EQ(FolderNameFor(" / "), "-");
  EXPECT_EQ(FolderNameFor("   "), "");
  VaultEntry entry = Entry({}, "Plans", {"Old", "Ideas"});
  struct Case {
    const char* folder;
    std::optional<std::string> given;
  };
  // "Ideas 13" is a prior name with a count; "Plans 02" fails on the leading zero, "Plans " on
  // having no digits, and "Planss" on lacking the blank.
  for (const Case& c : {Case{"Plans", "Plans"}, Case{"Plans 2", "Plans"}, Case{"Plans 02", {}},
                        Case{"Plans 2a", {}}, Case{"Plans ", {}}, Case{"Ideas 13", "Ideas"},
                        Case{"Old", "Old"}, Case{"Planss", {}}}) {
    EXPECT_EQ(GivenName(c.folder, entry), c.given) << c.folder;
  }
}

TEST(VaultName, WhichFoldersFollowTheVaultsName) {
  VaultsFolder vaults;
  const std::string root = vaults.Make("Ideas");
  MemoryPersonSets sets(PersonSet{{Entry(vaults.vault(), "Plans", {"Ideas"})}});
  // Named after a prior name: follows the current one.
  EXPECT_EQ(VaultNameToFollow(root, &sets), "Plans");
  EXPECT_EQ(Recorded(root), (localsettings::NameOrigin{false, false, "Ideas", "Ideas"}));

  // Renamed by the user since: follows nothing.
  const std::string renamed = vaults / "My ideas";
  fs::rename(root, renamed);
  // The record made by the first call still says folder "Ideas", which the present name no longer
  // matches.
  EXPECT_EQ(VaultNameToFollow(renamed, &sets), "");
  // Moved back so that, in the loop below, the mark on the entry alone explains an empty answer.
  fs::rename(renamed, root);

  for (auto forget : {&VaultEntry::forgotten_at, &VaultEntry::deleted_at}) {
    VaultEntry gone = Entry(vaults.vault(), "Plans", {"Ideas"});
    gone.*forget = 1;
    MemoryPersonSets gone_sets(PersonSet{{gone}});
    EXPECT_EQ(VaultNameToFollow(root, &gone_sets), "");
  }
}

TEST(VaultName, AFolderTheUserNamedIsPublishedOnce) {
  VaultsFolder vaults;
  const std::string root = vaults.Make("My notes");
  // The entry's only name, "Plans", does not account for "My notes", so the origin is the folder's
  // own, with a claim.
  auto sets = std::make_shared<MemoryPersonSets>(PersonSet{{Entry(vaults.vault(), "Plans")}});
  auto c = Coordinator::Open(root, WithSeams({}, [&](VaultSeams& s) { s.persons = sets; }));
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE((*c)->records().VaultNameClaim());
  // Asking does not use the claim up; it holds until VaultNameClaimed.
  EXPECT_TRUE((*c)->records().VaultNameClaim());
  (*c)->records().VaultNameClaimed();
  EXPECT_FALSE((*c)->records().VaultNameClaim());
  EXPECT_EQ(Recorded(root), (localsettings::NameOrigin{true, false, "", ""}));
}

TEST(VaultName, RenamingNeverReplacesAFolder) {
  VaultsFolder vaults;
  const std::string root = vaults.Make("Ideas");
  (void)base::MakeDirs(vaults / "Plans", 0755);
  std::ofstream(vaults / "Plans/keep.txt") << "someone else's";
  auto moved = RenameVaultFolder(root, "Plans");
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  // The bare name is tried first and is taken, so number 2 gives "Plans 2"; the record then keeps
  // "Plans" as the name followed and "Plans 2" as the folder.
  EXPECT_EQ(*moved, vaults / "Plans 2");
  EXPECT_EQ(base::ReadFile(vaults / "Plans/keep.txt").value(), "someone else's");
  EXPECT_EQ(Recorded(*moved), (localsettings::NameOrigin{false, false, "Plans", "Plans 2"}));

  // An open vault is not moved.
  auto open = Coordinator::Open(*moved, {});
  ASSERT_TRUE(open.ok());
  // The open coordinator lives in this same process, hence ErrVaultStillOpen and not ErrVaultBusy.
  EXPECT_TRUE(base::Is(RenameVaultFolder(*moved, "Other").error(), ErrVaultStillOpen));
  EXPECT_TRUE(fs::exists(*moved));
}

TEST(VaultName, ACrashAtEachStepOfTheRenameLeavesOneVault) {
  for (const char* at : {"locked", "renamed", "synced", "recorded"}) {
    SCOPED_TRACE(at);
    VaultsFolder vaults;
    const std::string root = vaults.Make("Ideas");
    pid_t pid = fork();
    if (pid == 0) {
      (void)RenameVaultFolder(root, "Plans", [&](std::string_view step) {
        if (step == at) raise(SIGKILL);
      });
      // _exit skips destructors, so a child that was not killed cannot remove the parent's
      // temporary folder through ~VaultsFolder.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Proves that the step was reached: a child that never heard it would exit normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> found = vaults.Vaults();
    ASSERT_EQ(found.size(), 1u);
    // "locked" comes before the rename and the other three steps after it, so only that one leaves
    // "Ideas".
    EXPECT_EQ(found[0], std::string(at) == "locked" ? "Ideas" : "Plans");
    auto c = Coordinator::Open(vaults / found[0], {});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    EXPECT_EQ(*FolderVaultID(vaults / found[0]), vaults.vault());
    EXPECT_EQ(base::ReadFile(vaults / (found[0] + "/Plan.md")).value().find("first step") !=
                  std::string::npos,
              true);
  }
}

}  // namespace
}  // namespace tavry::reconcile
