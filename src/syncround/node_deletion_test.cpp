#include "syncround/node_deletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "syncround/devices_test_util.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using testing::Devices;

vsync::RendezvousKey KeyOf(uint8_t n) {
  base::Key32 seed;
  seed.mutable_span()[0] = n;
  return vsync::DeriveRendezvousKey(seed);
}

class NodeDeletionTest : public Devices {
 protected:
  // `count` devices whose buckets are bound to the vault master's admin key, syncing.
  void MakeBound(size_t count, devnode::Faults faults = {}) {
    Make(count, faults, false);
    for (size_t i = 0; i < count; ++i) {
      testing::RewriteKeyring(dev(i).dir, [](vsync::KeyringFile& f) {
        f.buckets_bound = true;
        f.bucket_admin_from = 0;
      });
      OpenDevice(dev(i));
    }
    TrustAll();
  }
  NodeDeletion& deletion(size_t i) { return dev(i).round().deletion(); }
  std::string Url(size_t i) { return dev(i).vault->sync().cloud().CloudDial(); }
  // Device i's home bucket and the admin pair of its vault master.
  reconcile::BucketId Home(size_t i) { return deletion(i).OurBucketKeys().back().bucket; }
  vsync::RendezvousKey Admin(size_t i) {
    auto pair = AdminKeyFor(*dev(i).vault->sync().CurrentKeyring(), Home(i).admin_pub);
    EXPECT_TRUE(pair.has_value());
    return {pair->pub, pair->priv};
  }
  // Device 0 holds the shared scopes numbered in `admins`, each bucket administered by its key.
  void HoldScopes(const std::vector<vsync::PubKey>& admins) {
    std::map<vsync::ScopeID, vsync::ScopeKeys> held;
    for (size_t i = 0; i < admins.size(); ++i) {
      vsync::ScopeID scope{};
      scope[0] = 0x5c;
      scope[1] = static_cast<uint8_t>(i);
      vsync::ScopeKeys keys;
      base::Key32 key;
      key.mutable_span()[0] = static_cast<uint8_t>(i + 1);
      keys.keys[0] = key;
      keys.bucket_admin.assign(admins[i].begin(), admins[i].end());
      held[scope] = keys;
    }
    Inside(*dev(0).vault).keyring().SetScopeKeys(held, nullptr);
  }
  // What the node's "status" says of the bucket.
  cloudproto::BlobResp Status(const reconcile::BucketId& bucket) {
    auto link = reconcile::BlobLink::Dial(Url(0));
    EXPECT_TRUE(link.ok());
    if (!link.ok()) return {};
    reconcile::CloudBlobPeer peer(std::move(*link), bucket);
    auto status = peer.RoundtripAs("status", cloudproto::BlobReq{.kind = "status"});
    (void)peer.Close();
    EXPECT_TRUE(status.ok());
    return status.ok() ? *status : cloudproto::BlobResp{};
  }
  // The node's "status" answering deleted with `notice` from now on.
  void Lie(const std::string& notice) {
    node_->buckets().SetStatusDeleted(std::vector<uint8_t>(notice.begin(), notice.end()));
  }
};

TEST_F(NodeDeletionTest, AnotherDeviceTakesTheDeletionOnlyWithItsVerifiedNotice) {
  MakeBound(2);
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  std::atomic<int> told{0};
  deletion(1).SetOnDeleted([&told](const vsync::DeletionNotice& n) {
    if (n.files) ++told;
  });

  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(true);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  ASSERT_TRUE(deletion(0).DeletedNotice().has_value());
  EXPECT_EQ(Round(0).error().Text(), reconcile::ErrVaultDeleted.Text());

  base::Result<void> met = Round(1);
  ASSERT_FALSE(met.ok());
  std::optional<vsync::DeletionNotice> held = deletion(1).DeletedNotice();
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->at, *at);
  EXPECT_TRUE(held->files);
  EXPECT_TRUE(reconcile::Eventually([&] { return told == 1; }));
  EXPECT_EQ(Round(1).error().Text(), reconcile::ErrVaultDeleted.Text());

  // Every bucket already gone: asking again succeeds.
  EXPECT_TRUE(deletion(0).DeleteVaultAtNode(false).ok());
}

TEST_F(NodeDeletionTest, ARoundAnsweringNewsLearnsTheDeletionAsAWholeRoundDoes) {
  MakeBound(2);
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  ASSERT_TRUE(deletion(0).DeleteVaultAtNode(true).ok());

  vsync::NoteID named{};
  named[0] = 1;
  const vsync::ScopeID home = dev(1).vault->sync().CurrentKeyring()->HomeScope();
  reconcile::NamedRound round = dev(1).vault->sync().SyncNotesFromBucket({named}, home);
  ASSERT_FALSE(round.error.ok());
  EXPECT_TRUE(deletion(1).DeletedNotice().has_value());
  EXPECT_EQ(Round(1).error().Text(), reconcile::ErrVaultDeleted.Text());
}

TEST_F(NodeDeletionTest, ALyingNodeIsBelievedOnlyWithANoticeOfTheBucketsAdminKey) {
  MakeBound(1);
  ASSERT_TRUE(Round(0).ok());
  const reconcile::BucketId home = Home(0);
  const vsync::RendezvousKey admin = Admin(0);
  const vsync::RendezvousKey stranger = KeyOf(1);
  const vsync::RendezvousKey delegate = KeyOf(2);
  vsync::Hash32 other = home.rendezvous;
  other[0] ^= 1;
  std::array<uint8_t, 64> cert =
      admin.Prove("tavry/destroy-delegate/v1", base::Concat({home.rendezvous, delegate.pub}));
  nlohmann::json tampered =
      nlohmann::json::parse(vsync::SignDeletion(admin, 5, false, home.rendezvous, {}));
  tampered["at"] = 6;

  struct Row {
    const char* name;
    std::string notice;
    bool believed;
  } rows[] = {
      {"no notice", "", false},
      {"a bad signature", tampered.dump(), false},
      {"a stranger's notice", vsync::SignDeletion(stranger, 5, false, home.rendezvous, {}), false},
      {"another bucket's notice", vsync::SignDeletion(admin, 5, false, other, {}), false},
      {"a delegate without its certificate",
       vsync::SignDeletion(delegate, 5, false, home.rendezvous, {}), false},
      {"a delegate with its certificate",
       vsync::SignDeletion(delegate, 5, false, home.rendezvous, cert), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Lie(row.notice);
    std::optional<vsync::DeletionNotice> said = deletion(0).DeletionAtNode(Url(0));
    EXPECT_EQ(said.has_value(), row.believed);
    // Nothing held without a met deleted bucket, and the vault still syncs.
    dev(0).vault->sync().rounds().SawTombstone();
    deletion(0).CheckDeletedAtNode();
    EXPECT_EQ(deletion(0).DeletedNotice().has_value(), row.believed);
  }
}

TEST_F(NodeDeletionTest, AFailingBucketKeepsTheHomeBucketAndIsNamed) {
  devnode::Faults faults;
  faults.refuse_kind = "delete";
  faults.refuse_text = "not today";
  MakeBound(1, faults);
  ASSERT_TRUE(Round(0).ok());
  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(false);
  ASSERT_FALSE(at.ok());
  EXPECT_EQ(at.error().Text(), "deleting the vault at its node: bucket " +
                                   base::Hex(Home(0).rendezvous) + ": not today");
  EXPECT_FALSE(deletion(0).DeletedNotice().has_value());
  EXPECT_TRUE(Round(0).ok());
}

// A bucket named by its bare rendezvous has no admin key this device derives: its deletion goes
// with no notice, so no device can take it as its owners'.
TEST_F(NodeDeletionTest, ABucketWithoutADerivableAdminKeyIsDeletedWithNoNotice) {
  Make(1);
  ASSERT_TRUE(Round(0).ok());
  const reconcile::BucketId home = Home(0);
  ASSERT_TRUE(home.admin_pub.empty());
  ASSERT_TRUE(deletion(0).DeleteVaultAtNode(false).ok());
  const cloudproto::BlobResp status = Status(home);
  EXPECT_TRUE(status.deleted);
  EXPECT_TRUE(status.notice.empty());
  EXPECT_FALSE(deletion(0).DeletionAtNode(Url(0)).has_value());
}

// After the vault master was replaced, a shared scope's bucket still administered by the previous
// master is the vault's own, and its notice is signed by that master's pair.
TEST_F(NodeDeletionTest, ARotatedMasterStillSignsTheNoticeOfItsPreviousBucket) {
  Make(1, {}, false);
  OpenDevice(dev(0));
  const vsync::PubKey old_admin = dev(0).vault->sync().CurrentKeyring()->AdminKey()->pub;
  base::Result<vsync::RingChange> rotated = Inside(*dev(0).vault).keyring().Rotate();
  ASSERT_TRUE(rotated.ok()) << rotated.error().Text();
  dev(0).vault.reset();
  testing::RewriteKeyring(dev(0).dir, [&](vsync::KeyringFile& f) { f = rotated->file; });
  OpenDevice(dev(0));
  const vsync::KeyringPtr ring = dev(0).vault->sync().CurrentKeyring();
  ASSERT_NE(ring->AdminKey()->pub, old_admin);
  ASSERT_TRUE(ring->RetiringAdminKey().has_value());

  HoldScopes({old_admin});
  const std::vector<OwnedBucket> owned = deletion(0).OurBucketKeys();
  ASSERT_EQ(owned.size(), 2u);
  ASSERT_FALSE(owned.front().home);
  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(true);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  const cloudproto::BlobResp status = Status(owned.front().bucket);
  ASSERT_TRUE(status.deleted);
  const std::string notice(status.notice.begin(), status.notice.end());
  base::Result<vsync::DeletionNotice> verified =
      vsync::VerifyDeletion(notice, old_admin, owned.front().bucket.rendezvous);
  ASSERT_TRUE(verified.ok()) << verified.error().Text();
  EXPECT_EQ(verified->at, *at);
  EXPECT_TRUE(verified->files);
}

// A limited replica asks each scope bucket it holds, not the home bucket: it is deleted only when
// every one of them is, and never while it holds none.
TEST_F(NodeDeletionTest, ALimitedReplicaIsDeletedOnlyWhenEveryScopeBucketItHoldsIs) {
  Make(1, {}, false);
  testing::RewriteKeyring(dev(0).dir,
                          [](vsync::KeyringFile& f) { f.limited_to = base::Hex(f.vault_id); });
  OpenDevice(dev(0));
  const vsync::RendezvousKey admin = KeyOf(4);
  Lie(vsync::SignDeletion(admin, 5, false, vsync::Hash32{}, {}));
  EXPECT_FALSE(deletion(0).DeletionAtNode(Url(0)).has_value()) << "no scope bucket held";

  HoldScopes({admin.pub});
  std::optional<reconcile::BucketId> first =
      reconcile::ScopeBucketOf(*dev(0).vault->sync().CurrentKeyring(), vsync::ScopeID{0x5c, 0},
                               std::vector<uint8_t>(admin.pub.begin(), admin.pub.end()));
  ASSERT_TRUE(first.has_value());
  Lie(vsync::SignDeletion(admin, 5, false, first->rendezvous, {}));
  std::optional<vsync::DeletionNotice> said = deletion(0).DeletionAtNode(Url(0));
  ASSERT_TRUE(said.has_value()) << "its one scope bucket is deleted by its admin key";
  EXPECT_EQ(said->at, 5);

  // A second scope bucket, which the notice is not for, keeps the replica.
  HoldScopes({admin.pub, admin.pub});
  EXPECT_FALSE(deletion(0).DeletionAtNode(Url(0)).has_value());
}

TEST(AdminKeyFor, TheCurrentOrThePreviousMastersPairOnly) {
  const vsync::MadeRing owner = vsync::testing::OwnerRing();
  const vsync::RingChange rotated = *owner.ring->Rotated(3, {}, vsync::testing::Key(30));
  const vsync::PubKey old_pub = owner.ring->AdminKey()->pub;
  const vsync::PubKey new_pub = rotated.ring->AdminKey()->pub;
  ASSERT_NE(old_pub, new_pub);
  EXPECT_EQ(AdminKeyFor(*rotated.ring, old_pub)->pub, old_pub);
  EXPECT_EQ(AdminKeyFor(*rotated.ring, new_pub)->pub, new_pub);
  EXPECT_FALSE(AdminKeyFor(*owner.ring, new_pub).has_value());
  EXPECT_FALSE(AdminKeyFor(*rotated.ring, KeyOf(3).pub).has_value());
  EXPECT_FALSE(AdminKeyFor(*rotated.ring, {}).has_value());
}

TEST(IsBucketDeleted, OnlyWhenTheErrorSaysSo) {
  EXPECT_TRUE(IsBucketDeleted(base::Error::New("bucket ab: this bucket was deleted")));
  EXPECT_FALSE(IsBucketDeleted(base::Error::New("this bucket is full")));
}

}  // namespace
}  // namespace tavry::syncround
