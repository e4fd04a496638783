/*
 * Checks the deletion first on a bare document in memory, then through a manager whose document is
 * read back afterwards. Both tests start from an entry with its keys, claim, people and sizes
 * filled in, so that a field left behind shows up.
 */
#include "orgs/register_deletion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "orgs/owned_org_test_util.h"

namespace tavry::orgs {
namespace {

const std::string kVault(32, 'a');

// A register entry carrying every kind of field a deletion must drop.
vsync::RealmVaultEntry FullEntry() {
  vsync::RealmVaultEntry e;
  e.vault = kVault;
  e.name = "Plans";
  e.bytes = 4096;
  e.measured_at = 9;
  e.node = {"node.example:443", 8443};
  e.buckets = {vsync::Hash32{1}, vsync::Hash32{2}};
  e.destroy = {{vsync::Hash32{1}, std::vector<uint8_t>(32, 3), true, {}, 1}};
  e.managers = e.destroy;
  e.master = {1, 2, 3};
  e.master_gen = 2;
  e.claim = {4, 5};
  e.claim_gen = 2;
  e.people["p"] = vsync::RealmVaultMember{.role = "write"};
  e.updated_at = 100;
  return e;
}

TEST(MarkDeletedIn, KeepsOnlyWhatNamesTheVaultAndStampsPastTheEntry) {
  vsync::RealmDoc doc;
  doc.vaults[kVault] = FullEntry();
  ASSERT_TRUE(MarkDeletedIn(doc, kVault, 555));
  const vsync::RealmVaultEntry& gone = doc.vaults.at(kVault);
  // The expected entry is also built from blank and compared as a whole, so a field that survives
  // without being named here fails the test.
  vsync::RealmVaultEntry want;
  want.vault = kVault;
  want.name = "Plans";
  want.node = FullEntry().node;
  want.buckets = FullEntry().buckets;
  want.deleted = 555;
  // Copied from the result to take the stamp out of the comparison; the next check holds it above
  // 100, the stamp FullEntry sets.
  want.updated_at = gone.updated_at;
  EXPECT_EQ(gone, want);
  EXPECT_GT(gone.updated_at, 100);

  // Marked once: a second deletion, or a vault the register lacks, writes nothing.
  EXPECT_FALSE(MarkDeletedIn(doc, kVault, 777));
  // The first deletion time stays: the second call's 777 is not taken.
  EXPECT_EQ(doc.vaults.at(kVault).deleted, 555);
  EXPECT_FALSE(MarkDeletedIn(doc, std::string(32, 'b'), 555));
  EXPECT_EQ(doc.vaults.size(), 1u);
}

TEST(MarkRealmVaultDeleted, TheRegisterAtTheNodeReadsTheVaultDeleted) {
  ManagedOrg org;
  org.Register(FullEntry());

  ASSERT_TRUE(MarkRealmVaultDeleted(org.manager, kVault, 555).ok());
  auto read = org.manager.ReadDoc();
  ASSERT_TRUE(read.ok()) << read.error().Text();
  const vsync::RealmVaultEntry& gone = read->doc.vaults.at(kVault);
  EXPECT_EQ(gone.deleted, 555);
  EXPECT_TRUE(gone.destroy.empty());
  EXPECT_TRUE(gone.master.empty());
  EXPECT_EQ(gone.buckets, FullEntry().buckets);
  // A vault the register lacks is no error: the callback returns false and the edit ends ok.
  EXPECT_TRUE(MarkRealmVaultDeleted(org.manager, std::string(32, 'b'), 555).ok())
      << "nothing to mark";
}

}  // namespace
}  // namespace tavry::orgs
