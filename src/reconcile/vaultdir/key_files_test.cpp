/*
 * Exercises minting and opening a vault's key files on disk, mostly by minting a real vault first
 * and then damaging or altering its folder. A second LoadOrInitKeyring call must then either open
 * the same vault, shown by an equal vault id, or refuse and leave the files as they were. The last
 * test also changes the process's at-rest protection, which the other tests take as they find it.
 */
#include "reconcile/vaultdir/key_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/fs.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/folder_version.h"

namespace tavry::reconcile {
namespace {

// Answers only the permission bits, without the file type. A file that cannot be examined gives 0,
// so a missing key file fails a comparison with 0600.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(KeyFiles, ANewFolderMintsAVaultThatOpensAgain) {
  TestDir dir;
  // Minting removes this file once the key files are written, which the check further down relies
  // on.
  ASSERT_TRUE(atomicfile::WriteFile(dir / ".tavry/found-in.json", "{}", 0644).ok());
  NoRealms realms;
  auto first = LoadOrInitKeyring(dir.hidden(), &realms);
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_TRUE(first->minted);
  EXPECT_EQ(ModeOf(dir / ".tavry/keyring.json"), 0600u);
  EXPECT_EQ(ModeOf(dir / ".tavry/device.json"), 0600u);
  EXPECT_FALSE(base::ReadFile(dir / ".tavry/found-in.json").ok());

  auto keyring_before = *base::ReadFile(dir / ".tavry/keyring.json");
  auto again = LoadOrInitKeyring(dir.hidden(), &realms);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_FALSE(again->minted);
  EXPECT_EQ(again->ring->vault_id(), first->ring->vault_id());
  // Opening may rewrite keyring.json when it carries labels; a freshly minted one must come
  // through byte for byte the same.
  EXPECT_EQ(*base::ReadFile(dir / ".tavry/keyring.json"), keyring_before);
}

TEST(KeyFiles, FoldersThatWouldOrphanHistoryAreRefusedUntouched) {
  struct Case {
    const char* name;
    // The keep flags say which minted key files survive; `store` adds a file under sync/docs.
    bool keep_keyring, keep_device, store;
    const char* error;  // the message after the hidden directory's path, or all of it
  };
  const Case cases[] = {
      {"device.json alone", false, true, false,
       "device.json exists but keyring.json is missing: refusing to mint a new vault key, which "
       "would orphan all existing history"},
      {"keyring.json alone", true, false, false,
       "keyring.json exists but device.json is missing: refusing to mint a new vault key, which "
       "would orphan all existing history"},
      {"neither, beside a store", false, false, true,
       "/sync holds a document store but keyring.json and device.json are missing: refusing to "
       "mint a new vault key, which would orphan all existing history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    // Starts from a properly minted folder, so each row differs from one that opens only by what
    // is removed or added below.
    ASSERT_TRUE(LoadOrInitKeyring(dir.hidden(), nullptr).ok());
    if (!c.keep_keyring) {
      ASSERT_TRUE(base::Remove(dir / ".tavry/keyring.json").ok());
    }
    if (!c.keep_device) {
      ASSERT_TRUE(base::Remove(dir / ".tavry/device.json").ok());
    }
    if (c.store) {
      // An entry in sync/docs is enough to count as a store. The content is never read, so one
      // byte will do.
      ASSERT_TRUE(atomicfile::WriteFile(dir / ".tavry/sync/docs/0123/pack", "x", 0644).ok());
    }
    // Kept as results rather than text, since a removed file has none; the checks after the
    // refusal compare both presence and bytes.
    auto keyring = base::ReadFile(dir / ".tavry/keyring.json");
    auto device = base::ReadFile(dir / ".tavry/device.json");

    auto loaded = LoadOrInitKeyring(dir.hidden(), nullptr);
    ASSERT_FALSE(loaded.ok());
    const std::string text = loaded.error().Text();
    // Only the store refusal begins with the hidden directory's path, so either form is accepted
    // for every row.
    EXPECT_TRUE(text == c.error || text == dir.hidden() + c.error) << text;
    EXPECT_EQ(base::ReadFile(dir / ".tavry/keyring.json").ok(), keyring.ok());
    EXPECT_EQ(base::ReadFile(dir / ".tavry/device.json").ok(), device.ok());
    if (keyring.ok()) {
      EXPECT_EQ(*base::ReadFile(dir / ".tavry/keyring.json"), *keyring);
    }
    if (device.ok()) {
      EXPECT_EQ(*base::ReadFile(dir / ".tavry/device.json"), *device);
    }
  }
}

TEST(KeyFiles, AMintingCutShortBeforeItsKeyFileIsCompletedAtTheNextOpen) {
  TestDir dir;
  auto first = LoadOrInitKeyring(dir.hidden(), nullptr);
  ASSERT_TRUE(first.ok());
  // As a crash after the device file and before the key file's rename leaves it.
  ASSERT_EQ(
      rename((dir / ".tavry/keyring.json").c_str(), (dir / ".tavry/.keyring.json.minting").c_str()),
      0);
  auto again = LoadOrInitKeyring(dir.hidden(), nullptr);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  // Completing a staged key file is not a new minting: the rename happens first, and then both
  // files are read as for an existing vault.
  EXPECT_FALSE(again->minted);
  EXPECT_EQ(again->ring->vault_id(), first->ring->vault_id());
  EXPECT_FALSE(base::Lstat(dir / ".tavry/.keyring.json.minting").ok());
  // Whatever step the crash cut, the folder is not taken for one a pre-release build left.
  auto layout = MigrateVaultFolder(dir.hidden(), again->minted, nullptr);
  // `minted` is false here, so a missing version.json would be refused. It passes because the
  // layout was stamped before either key file was written, and being current it runs no step that
  // would need the seal.
  EXPECT_TRUE(layout.ok()) << layout.error().Text();
}

TEST(KeyFiles, AnUnreadableKeyFileIsNeverOverwritten) {
  TestDir dir;
  ASSERT_TRUE(LoadOrInitKeyring(dir.hidden(), nullptr).ok());
  // Valid in place and mode but not JSON, so the read succeeds and the failure comes from
  // decoding, before anything is written back.
  ASSERT_TRUE(atomicfile::WriteFile(dir / ".tavry/keyring.json", "{not json", 0600).ok());
  auto loaded = LoadOrInitKeyring(dir.hidden(), nullptr);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().Text().rfind("keyring.json is unreadable (not overwriting it): ", 0), 0u)
      << loaded.error().Text();
  EXPECT_EQ(*base::ReadFile(dir / ".tavry/keyring.json"), "{not json");
}

TEST(KeyFiles, ADeviceFileUnderAnotherProtectionIsRewrittenWithTheCurrentOne) {
  TestDir dir;
  atrest::SetMode(atrest::kModeNone);
  ASSERT_TRUE(LoadOrInitKeyring(dir.hidden(), nullptr).ok());
  base::Key32 key;
  key.data()[0] = 7;
  atrest::SetMode(atrest::kModeDevice);
  atrest::Set(key);
  // The file on disk still says "none" while the process is now in device mode. This call opens it
  // as it is and then rewrites device.json because the two modes differ.
  auto loaded = LoadOrInitKeyring(dir.hidden(), nullptr);
  ASSERT_TRUE(loaded.ok()) << loaded.error().Text();
  auto json = nlohmann::json::parse(*base::ReadFile(dir / ".tavry/device.json"));
  EXPECT_EQ(json["protection"]["mode"], "device");
  // The signing key must no longer stand in the clear; the private part is now under "sealed".
  EXPECT_FALSE(json.contains("signPriv"));
  EXPECT_TRUE(json.contains("sealed"));
  // The rewritten file opens under the key it was sealed with.
  auto again = LoadOrInitKeyring(dir.hidden(), nullptr);
  ASSERT_TRUE(again.ok()) << again.error().Text();
  EXPECT_EQ(again->ring->vault_id(), loaded->ring->vault_id());
  // Mode and key belong to the whole process, so they are put back for tests that run after this
  // one.
  atrest::SetMode(atrest::kModeNone);
  atrest::Set(std::nullopt);
}

}  // namespace
}  // namespace tavry::reconcile
