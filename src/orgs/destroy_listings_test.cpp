/*
 * Marks one bucket's key in both lists of a register entry, reads the document back, then makes
 * two calls that have nothing to change and compares the revision and the document with the first
 * reading.
 */
#include "orgs/destroy_listings.h"

#include <gtest/gtest.h>

#include <string>

#include "orgs/owned_org_test_util.h"

namespace tavry::orgs {
namespace {

const std::string kVault(32, 'a');
const vsync::Hash32 kBucket{7};
const std::vector<uint8_t> kPub(32, 3), kManagersPub(32, 4), kCert = {9, 9};

TEST(RecordListedDestroyKeys, TheRegisterAtTheNodeIsWrittenOnlyWhenAKeyChanged) {
  ManagedOrg org;
  vsync::RealmVaultEntry entry;
  entry.vault = kVault;
  entry.destroy = {{kBucket, kPub, false, {}, 1}};
  entry.managers = {{kBucket, kManagersPub, false, {}, 1}};
  // Earlier than the 500 handed to the first call, so the entry takes 500 as it stands.
  entry.updated_at = 100;
  org.Register(entry);

  ASSERT_TRUE(RecordListedDestroyKeys(org.manager, kVault, {{kBucket, kPub, kCert}},
                                      {{kBucket, kManagersPub, kCert}}, 500)
                  .ok());
  auto read = org.manager.ReadDoc();
  ASSERT_TRUE(read.ok()) << read.error().Text();
  const vsync::RealmVaultEntry& marked = read->doc.vaults.at(kVault);
  EXPECT_TRUE(marked.destroy.front().granted);
  EXPECT_EQ(marked.destroy.front().cert, kCert);
  EXPECT_TRUE(marked.managers.front().granted);
  EXPECT_EQ(marked.updated_at, 500);

  // The same listings again, and listings for a vault the register lacks: nothing is written.
  ASSERT_TRUE(RecordListedDestroyKeys(org.manager, kVault, {{kBucket, kPub, kCert}}, {}, 900).ok());
  ASSERT_TRUE(
      RecordListedDestroyKeys(org.manager, std::string(32, 'b'), {{kBucket, kPub, kCert}}, {}, 900)
          .ok());
  auto again = org.manager.ReadDoc();
  ASSERT_TRUE(again.ok()) << again.error().Text();
  // The revision tells a skipped write from one that stored the same content again, which
  // comparing the documents alone could not.
  EXPECT_EQ(again->rev, read->rev);
  EXPECT_EQ(again->doc, read->doc);
}

}  // namespace
}  // namespace tavry::orgs
