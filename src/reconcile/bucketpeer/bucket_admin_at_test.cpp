// Which admin key names a bucket at a generation: the manifest first, then the vault's own
// binding, then the scope keys.
#include "reconcile/bucketpeer/bucket_admin_at.h"

#include <gtest/gtest.h>

#include "notedoc/manifest/bucket_admins.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::reconcile {
namespace {

using notedoc::testing::Cast;

// The two keys differ in every byte, so an answer shows at once whether the manifest or the ring
// gave it.
const std::vector<uint8_t> kManifestKey(32, 0xa1), kRingKey(32, 0xb2);
// The cast's scope, "00112233445566778899aabbccddeeff".
const vsync::ScopeID kScope = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

vsync::KeyringPtr RingHolding(uint16_t from) {
  vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  vsync::ScopeKeys keys;
  // BucketAdminNow reads this generation for the scope, so it asks at 4 whatever `from` is.
  keys.gen = 4;
  keys.keys[4] = vsync::testing::Key(9);
  keys.bucket_admin = kRingKey;
  keys.bucket_admin_from = from;
  ring->SetScopeKeys({{kScope, keys}}, nullptr);
  return ring;
}

TEST(BucketAdminAtTest, TheManifestSpeaksFirstWhenItHoldsAVerifiedRecord) {
  Cast cast;
  // From 1 on, the ring has a key for both generations asked below, so an empty answer can only
  // mean that the manifest spoke.
  const vsync::KeyringPtr ring = RingHolding(1);
  struct Case {
    std::string name;
    std::function<void(crdt::Doc&)> write;
    // The answers expected just before and exactly at generation 3, where each case's record
    // begins.
    std::vector<uint8_t> at2, at3;
  };
  // In the first case generation 2 gives nothing although the ring's key runs from 1: a verified
  // record silences the ring even before it is in force. In the other two the record does not
  // count, and the ring answers at both generations.
  const std::vector<Case> cases = {
      {"an owner's record from 3 wins over the ring from 1",
       [&](crdt::Doc& d) {
         (void)notedoc::SetBucketAdmin(d, cast.scope, kManifestKey, 3, cast.owner.id,
                                       cast.owner.priv());
       },
       {},
       kManifestKey},
      {"an admin's record does not verify: the ring answers",
       [&](crdt::Doc& d) {
         (void)notedoc::SetBucketAdmin(d, cast.scope, kManifestKey, 3, cast.admin.id,
                                       cast.admin.priv());
       },
       kRingKey, kRingKey},
      {"a removed owner's record is ignored",
       [&](crdt::Doc& d) {
         (void)notedoc::PutMember(d, cast.Certified(cast.forger, cast.owner, "owner", 2500));
         (void)notedoc::SetBucketAdmin(d, cast.scope, kManifestKey, 3, cast.forger.id,
                                       cast.forger.priv());
         (void)notedoc::RemoveMemberBy(d, cast.forger.id, cast.owner.id, 9000, cast.owner.priv());
       },
       kRingKey, kRingKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh manifest for each case keeps the records of one from counting in the next.
    crdt::Doc doc = cast.Manifest();
    c.write(doc);
    EXPECT_EQ(BucketAdminAt(ring.get(), &doc, 2, kScope), c.at2);
    EXPECT_EQ(BucketAdminAt(ring.get(), &doc, 3, kScope), c.at3);
  }
  // A manifest without a founder lists no records; none loaded passes the question on too.
  crdt::Doc founderless = crdt::Doc::New();
  (void)notedoc::SetBucketAdmin(founderless, cast.scope, kManifestKey, 0, cast.owner.id,
                                cast.owner.priv());
  // The record runs from 0 and would be in force at 2 if it counted, so the ring's key shows that
  // it was not listed.
  EXPECT_EQ(BucketAdminAt(ring.get(), &founderless, 2, kScope), kRingKey);
  // With no manifest the ring is asked, and its key starts at 1, so generation 0 has none.
  EXPECT_EQ(BucketAdminAt(ring.get(), nullptr, 0, kScope), std::vector<uint8_t>{});
  EXPECT_EQ(BucketAdminNow(ring.get(), nullptr, kScope), kRingKey) << "at the scope's gen 4";
  EXPECT_TRUE(BucketAdminAt(nullptr, nullptr, 4, kScope).empty());
}

// A record the manifest verifies counts only when the membership lets its signer stand too;
// refused, the question passes on as if the manifest listed none.
TEST(BucketAdminAtTest, TheOwnerCheckHasTheLastWordOnAManifestRecord) {
  Cast cast;
  // The ring's key is in force at 2 as well, so a refused record shows as `kRingKey` and not as an
  // empty answer.
  const vsync::KeyringPtr ring = RingHolding(1);
  crdt::Doc doc = cast.Manifest();
  ASSERT_TRUE(
      notedoc::SetBucketAdmin(doc, cast.scope, kManifestKey, 0, cast.owner.id, cast.owner.priv())
          .value());
  std::vector<std::string> asked;
  const std::vector<uint8_t> owner_pub = cast.owner.pub();
  // Makes a check with a fixed answer that also notes whom it was asked about. It keeps references
  // to `asked` and `owner_pub`, so both must outlive it.
  const auto check = [&](bool answer) -> OwnerCheck {
    return [&asked, &owner_pub, answer](const std::string& by, std::span<const uint8_t> pub) {
      asked.push_back(by);
      EXPECT_TRUE(std::equal(pub.begin(), pub.end(), owner_pub.begin(), owner_pub.end()));
      return answer;
    };
  };
  EXPECT_EQ(BucketAdminAt(ring.get(), &doc, 2, kScope, check(true)), kManifestKey);
  // The refused record leaves the list empty, which counts as a manifest that does not speak, so
  // the search goes on to the ring.
  EXPECT_EQ(BucketAdminAt(ring.get(), &doc, 2, kScope, check(false)), kRingKey);
  EXPECT_EQ(BucketAdminNow(ring.get(), &doc, kScope, check(false)), kRingKey);
  // One record and three lookups give three questions: the check runs once per record in each
  // lookup, and nothing is remembered between them.
  EXPECT_EQ(asked, std::vector<std::string>(3, cast.owner.id));
}

TEST(BucketAdminAtTest, ABoundHomeTakesTheMastersKeyFromItsGeneration) {
  const vsync::MadeRing owner = vsync::testing::OwnerRing();
  // The binding is read from the ring that SetBucketAdminFrom returns, so the lookups below use
  // `bound` and not `owner.ring`.
  const vsync::KeyringPtr bound = owner.ring->SetBucketAdminFrom(5).ring;
  const vsync::PubKey master_admin = bound->AdminKey()->pub;
  const vsync::ScopeID home = bound->HomeScope();
  // Generation 4 is below the bound 5, and the answer is empty without a look at the home keys.
  EXPECT_TRUE(BucketAdminAt(bound.get(), nullptr, 4, home).empty());
  EXPECT_EQ(BucketAdminAt(bound.get(), nullptr, 5, home),
            std::vector<uint8_t>(master_admin.begin(), master_admin.end()));

  // Without the master a bound home has no admin key at all, whatever its home keys say.
  vsync::KeyringPtr member = vsync::MemberReplica(home).value().ring;
  // Bound from 0, so no generation is too early and only the missing master can explain the empty
  // answers.
  member = member->SetBucketAdminFrom(0).ring;
  vsync::ScopeKeys keys = member->HomeKeys();
  keys.bucket_admin = kRingKey;
  member->SetHomeKeys(keys);
  // Takes in both ends of the uint16_t range.
  for (uint16_t gen : {0, 5, 65535})
    EXPECT_TRUE(BucketAdminAt(member.get(), nullptr, gen, home).empty());
}

TEST(BucketAdminAtTest, AnUnboundHomeTakesItsHomeKeysAdminKey) {
  const vsync::KeyringPtr ring = vsync::testing::OwnerRing().ring;
  vsync::ScopeKeys keys = ring->HomeKeys();
  keys.bucket_admin = kRingKey;
  // Generation 1 is still without a key and 2 is the first to have it, so the start is inclusive.
  keys.bucket_admin_from = 2;
  ring->SetHomeKeys(keys);
  EXPECT_TRUE(BucketAdminAt(ring.get(), nullptr, 1, ring->HomeScope()).empty());
  EXPECT_EQ(BucketAdminAt(ring.get(), nullptr, 2, ring->HomeScope()), kRingKey);
  // One byte short of 32, the key counts as none, even at a generation that had it a moment ago.
  // `keys` is a local copy, so the change has to be set on the ring again.
  keys.bucket_admin.resize(31);
  ring->SetHomeKeys(keys);
  EXPECT_TRUE(BucketAdminAt(ring.get(), nullptr, 2, ring->HomeScope()).empty());
}

}  // namespace
}  // namespace tavry::reconcile
