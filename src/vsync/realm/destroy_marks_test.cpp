/*
 * Checks how listings mark destroy keys, first on a single key through a table of cases, then on a
 * whole register entry. The second test is one sequence on one document, each step starting from
 * the state the last one left, so its steps cannot be reordered.
 */
#include "vsync/realm/destroy_marks.h"

#include <gtest/gtest.h>

#include "vsync/realm/realm_test_util.h"

namespace tavry::vsync {
namespace {

using testing::Seq;

const Hash32 kBucket = Seq<32>(1);
const Hash32 kOtherBucket = Seq<32>(2);
// Marking only compares these bytes and never parses them, so short made-up values will do.
const std::vector<uint8_t> kPub = {1, 2, 3};
const std::vector<uint8_t> kCertA = {0xa};
const std::vector<uint8_t> kCertB = {0xb};

// Bucket, public key and generation are fixed, so the keys in the table differ only in the grant
// and the certificate.
RealmDestroyKey Key(bool granted, std::vector<uint8_t> cert) {
  return RealmDestroyKey{
      .bucket = kBucket, .pub = kPub, .granted = granted, .cert = cert, .gen = 3};
}

TEST(DestroyMarks, MarksOnlyKeysAListingProves) {
  // `after` is the whole key expected, so a case also fails if marking disturbs a field it should
  // leave alone.
  struct Case {
    const char* name;
    RealmDestroyKey key;
    std::vector<DestroyListing> listings;
    bool changed;
    RealmDestroyKey after;
  };
  // Each refusal differs from a successful match in one respect: the bucket, one byte of the
  // public key, or the empty certificate. The case with two listings fixes their order: kCertB
  // comes last and wins.
  const Case cases[] = {
      {"granted with the same certificate",
       Key(true, kCertA),
       {{kBucket, kPub, kCertA}},
       false,
       Key(true, kCertA)},
      {"granted with another certificate",
       Key(true, kCertB),
       {{kBucket, kPub, kCertA}},
       true,
       Key(true, kCertA)},
      {"not yet granted", Key(false, {}), {{kBucket, kPub, kCertA}}, true, Key(true, kCertA)},
      {"bucket matching, public key differing",
       Key(false, {}),
       {{kBucket, {1, 2, 4}, kCertA}},
       false,
       Key(false, {})},
      {"public key matching, bucket differing",
       Key(false, {}),
       {{kOtherBucket, kPub, kCertA}},
       false,
       Key(false, {})},
      {"no listings", Key(false, {}), {}, false, Key(false, {})},
      {"two matching listings",
       Key(false, {}),
       {{kBucket, kPub, kCertA}, {kBucket, kPub, kCertB}},
       true,
       Key(true, kCertB)},
      {"an empty certificate", Key(false, {}), {{kBucket, kPub, {}}}, false, Key(false, {})},
      {"an empty certificate over a granted key",
       Key(true, kCertA),
       {{kBucket, kPub, {}}},
       false,
       Key(true, kCertA)},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, since MarkListed edits the keys in place.
    std::vector<RealmDestroyKey> keys = {c.key};
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which one failed.
    EXPECT_EQ(MarkListed(keys, c.listings), c.changed) << c.name;
    EXPECT_EQ(keys.front(), c.after) << c.name;
  }
}

TEST(DestroyMarks, TheRegisterEntryIsWrittenOnlyWhenAKeyChanged) {
  const std::string vault = "vault-1";
  RealmDoc doc;
  RealmVaultEntry& entry = doc.vaults[vault];
  entry.vault = vault;
  entry.destroy = {Key(false, {})};
  entry.managers = {Key(true, kCertA)};
  entry.updated_at = 500;

  // The managers' listing changes nothing; the destroy key's does, and the entry is stamped.
  EXPECT_TRUE(
      MarkListedInRegister(doc, vault, {{kBucket, kPub, kCertB}}, {{kBucket, kPub, kCertA}}, 1000));
  EXPECT_EQ(doc.vaults[vault].destroy.front(), Key(true, kCertB));
  // The clock is ahead of the entry here: the larger of 1000 and 500 + 1.
  EXPECT_EQ(doc.vaults[vault].updated_at, 1000);

  // Nothing new: left unwritten, its time unchanged.
  EXPECT_FALSE(
      MarkListedInRegister(doc, vault, {{kBucket, kPub, kCertB}}, {{kBucket, kPub, kCertA}}, 2000));
  EXPECT_EQ(doc.vaults[vault].updated_at, 1000);

  // Only the managers' keys changed, under a clock behind the entry: stamped past it all the same.
  EXPECT_TRUE(MarkListedInRegister(doc, vault, {}, {{kBucket, kPub, kCertB}}, 10));
  EXPECT_EQ(doc.vaults[vault].managers.front(), Key(true, kCertB));
  // With the clock at 10, the stamp is the larger of 10 and 1000 + 1.
  EXPECT_EQ(doc.vaults[vault].updated_at, 1001);

  // A deleted entry, and one the register lacks, are never written.
  doc.vaults[vault].deleted = 1500;
  // Comparing the whole document also shows that looking up "vault-2" did not insert an empty
  // entry for it.
  const RealmDoc before = doc;
  EXPECT_FALSE(MarkListedInRegister(doc, vault, {{kBucket, kPub, kCertA}}, {}, 3000));
  EXPECT_FALSE(MarkListedInRegister(doc, "vault-2", {{kBucket, kPub, kCertA}}, {}, 3000));
  EXPECT_EQ(doc, before);
}

}  // namespace
}  // namespace tavry::vsync
