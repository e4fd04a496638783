/*
 * Runs NodeDeletion against a test node with real devices: one deletes, another learns of it from
 * its rounds. The fixture prepares keyrings, shared scopes and a scripted organisation, and can
 * make the node answer "deleted" with a chosen notice. Most cases then read the node's own
 * "status" beside what the device holds, so that a deletion is checked at both ends. Keyring files
 * are rewritten before a device is opened, so that it starts with the keys the case needs.
 */
#include "syncround/node_deletion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "base/path.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/sync_rounds.h"
#include "syncround/devices_test_util.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using testing::Devices;

vsync::RendezvousKey KeyOf(uint8_t n) {
  base::Key32 seed;
  // The number goes into the seed, so KeyOf(1) and KeyOf(2) are different keys that belong to no
  // device's vault.
  seed.mutable_span()[0] = n;
  return vsync::DeriveRendezvousKey(seed);
}

// The organisation of the vault as a test's person manages it: what it was asked, and what it
// answers.
struct RealmCalls {
  bool owner = false, can_delete = false;
  std::string refuse_delete, refuse_mark;
  std::vector<std::string> deleted, marked;  // "<vault hex> <at>"
};

class FakeRealm : public VaultRealm {
 public:
  explicit FakeRealm(RealmCalls& calls) : calls_(calls) {}
  bool Owner() const override { return calls_.owner; }
  bool CanDelete(std::string_view) override { return calls_.can_delete; }
  base::Result<void> DeleteVault(std::string_view vault, bool, int64_t at) override {
    // A refusal returns before recording, so `deleted` lists only the deletions that went through.
    if (!calls_.refuse_delete.empty()) return base::Error::New(calls_.refuse_delete);
    calls_.deleted.push_back(std::string(vault) + " " + std::to_string(at));
    return base::Ok();
  }
  base::Result<void> MarkDeleted(std::string_view vault, int64_t at) override {
    // Recorded before the refusal, unlike in DeleteVault, so a test can see that the register was
    // asked even when it then fails.
    calls_.marked.push_back(std::string(vault) + " " + std::to_string(at));
    if (!calls_.refuse_mark.empty()) return base::Error::New(calls_.refuse_mark);
    return base::Ok();
  }

 private:
  // A reference, because the finder makes a new FakeRealm at each lookup: what a test changes in
  // its RealmCalls shows at the next call, and what was asked outlives the object.
  RealmCalls& calls_;
};

class NodeDeletionTest : public Devices {
 protected:
  // `count` devices whose buckets are bound to the vault master's admin key, syncing.
  void MakeBound(size_t count, devnode::Faults faults = {}) {
    // The last argument leaves the devices unopened, so the keyring files can be changed before
    // OpenDevice below.
    Make(count, faults, false);
    for (size_t i = 0; i < count; ++i) {
      testing::RewriteKeyring(dev(i).dir, [](vsync::KeyringFile& f) {
        f.buckets_bound = true;
        f.bucket_admin_from = 0;
      });
      OpenDevice(dev(i));
    }
    // Comes after the loop because it needs each device to be open.
    TrustAll();
  }
  NodeDeletion& deletion(size_t i) { return dev(i).round().deletion(); }
  std::string Url(size_t i) { return dev(i).vault->sync().cloud().CloudDial(); }
  // Device i's home bucket and the admin pair of its vault master.
  reconcile::BucketId Home(size_t i) { return deletion(i).OurBucketKeys().back().bucket; }
  vsync::RendezvousKey Admin(size_t i) {
    // Looked up by the home bucket's own admin_pub, so the pair is the one whose notices that
    // bucket verifies.
    auto pair = AdminKeyFor(*dev(i).vault->sync().CurrentKeyring(), Home(i).admin_pub);
    EXPECT_TRUE(pair.has_value());
    return {pair->pub, pair->priv};
  }
  // Device 0 holds the shared scopes numbered in `admins`, each bucket administered by its key.
  void HoldScopes(const std::vector<vsync::PubKey>& admins) {
    std::map<vsync::ScopeID, vsync::ScopeKeys> held;
    for (size_t i = 0; i < admins.size(); ++i) {
      vsync::ScopeID scope{};
      // ScopeBucket builds the same id, {0x5c, i}, so an index here and an index there mean the
      // same scope.
      scope[0] = 0x5c;
      scope[1] = static_cast<uint8_t>(i);
      vsync::ScopeKeys keys;
      base::Key32 key;
      // Starts at 1 and differs for each scope, so that no two scopes share a key.
      key.mutable_span()[0] = static_cast<uint8_t>(i + 1);
      keys.keys[0] = key;
      // This key decides whether OurBucketKeys counts the scope as the vault's own.
      keys.bucket_admin.assign(admins[i].begin(), admins[i].end());
      held[scope] = keys;
    }
    Inside(*dev(0).vault).keyring().SetScopeKeys(held, nullptr);
  }
  // What the node's "status" says of the bucket.
  cloudproto::BlobResp Status(const reconcile::BucketId& bucket) {
    // Dials its own link and bypasses NodeDeletion, so what a test reads does not depend on the
    // code it checks.
    auto link = reconcile::BlobLink::Dial(Url(0));
    EXPECT_TRUE(link.ok());
    if (!link.ok()) return {};
    reconcile::CloudBlobPeer peer(std::move(*link), bucket);
    auto status = peer.RoundtripAs("status", cloudproto::BlobReq{.kind = "status"});
    (void)peer.Close();
    EXPECT_TRUE(status.ok());
    return status.ok() ? *status : cloudproto::BlobResp{};
  }
  // Device 0's vault managed by an organisation whose calls are `calls`.
  void ManagedBy(RealmCalls& calls) {
    // `calls` is captured by reference and must outlive the device's use of the finder.
    deletion(0).SetRealmFinder(
        [&calls](reconcile::Coordinator&) { return std::make_unique<FakeRealm>(calls); });
  }
  // Device 0's shared scope bucket `i` of HoldScopes.
  reconcile::BucketId ScopeBucket(uint8_t i, const vsync::PubKey& admin) {
    std::optional<reconcile::BucketId> bucket =
        reconcile::ScopeBucketOf(*dev(0).vault->sync().CurrentKeyring(), vsync::ScopeID{0x5c, i},
                                 std::vector<uint8_t>(admin.begin(), admin.end()));
    EXPECT_TRUE(bucket.has_value());
    // A failed expectation does not stop the test, so an empty bucket is returned in place of
    // reading an empty optional.
    return bucket.value_or(reconcile::BucketId{});
  }
  // The node's "status" answering deleted with `notice` from now on.
  void Lie(const std::string& notice) {
    // The answer is not tied to one bucket: each bucket asked gets the same notice, which verifies
    // for at most one rendezvous.
    node_->buckets().SetStatusDeleted(std::vector<uint8_t>(notice.begin(), notice.end()));
  }
};

TEST_F(NodeDeletionTest, AnotherDeviceTakesTheDeletionOnlyWithItsVerifiedNotice) {
  MakeBound(2);
  // Both devices sync once first, so that the buckets exist at the node before one of them is
  // deleted.
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  std::atomic<int> told{0};
  deletion(1).SetOnDeleted([&told](const vsync::DeletionNotice& n) {
    // Counts only notices with `files` set, so told == 1 further down also shows that the flag
    // travelled from device 0 to the hook.
    if (n.files) ++told;
  });

  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(true);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  ASSERT_TRUE(deletion(0).DeletedNotice().has_value());
  // The deleting device holds its own notice at once and needs no round to learn it.
  EXPECT_EQ(Round(0).error().Text(), reconcile::ErrVaultDeleted.Text());

  // This round still meets the deleted bucket at the node, so only its failure is checked. The
  // next one ends with ErrVaultDeleted, because the notice is held by then.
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

  // Any id will do: the bucket is gone, so the round fails whichever note it names.
  vsync::NoteID named{};
  named[0] = 1;
  const vsync::ScopeID home = dev(1).vault->sync().CurrentKeyring()->HomeScope();
  // Calls the named round that AnswerNews uses, without a session, to show that this road also
  // leads to CheckDeletedAtNode.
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
  // One flipped bit is enough to make the rendezvous of another bucket.
  other[0] ^= 1;
  // The admin key vouches for the delegate by signing this bucket's rendezvous together with the
  // delegate's public key.
  std::array<uint8_t, 64> cert =
      admin.Prove("tavry/destroy-delegate/v1", base::Concat({home.rendezvous, delegate.pub}));
  nlohmann::json tampered =
      nlohmann::json::parse(vsync::SignDeletion(admin, 5, false, home.rendezvous, {}));
  // Changed after signing, from 5 to 6, so the signature no longer matches the content.
  tampered["at"] = 6;

  // The believed row has to stay last. Once a notice is held, DeletedNotice() keeps its value, and
  // a refused row placed after it would fail the last check of the loop.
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
    // Asks the node directly and holds nothing; the steps below take the same answer through the
    // path a round uses.
    std::optional<vsync::DeletionNotice> said = deletion(0).DeletionAtNode(Url(0));
    EXPECT_EQ(said.has_value(), row.believed);
    // Nothing held without a met deleted bucket, and the vault still syncs.
    dev(0).vault->sync().rounds().SawTombstone();
    // Without the mark set just before, this would return at once and the refused rows would prove
    // nothing.
    deletion(0).CheckDeletedAtNode();
    EXPECT_EQ(deletion(0).DeletedNotice().has_value(), row.believed);
  }
}

// The vault's own scope buckets go first; one the node refuses keeps the home bucket and is
// named. A scope another vault administers is never asked, so it can neither go nor hold the
// deletion back; once the node takes the refused one, asking again finishes the deletion.
TEST_F(NodeDeletionTest, AFailingScopeBucketKeepsTheHomeBucketAndIsNamed) {
  MakeBound(1);
  ASSERT_TRUE(Round(0).ok());
  const vsync::PubKey own = dev(0).vault->sync().CurrentKeyring()->AdminKey()->pub;
  const vsync::PubKey stranger = KeyOf(7).pub;
  // Scopes 0 and 2 are the vault's own and scope 1 is the stranger's, so the foreign one sits
  // between two that must be handled.
  HoldScopes({own, stranger, own});
  const reconcile::BucketId failing = ScopeBucket(0, own);
  const reconcile::BucketId foreign = ScopeBucket(1, stranger);
  const reconcile::BucketId going = ScopeBucket(2, own);
  const std::vector<OwnedBucket> owned = deletion(0).OurBucketKeys();
  // Three are the two scopes under `own` and the home bucket.
  ASSERT_EQ(owned.size(), 3u) << "the stranger's scope is not the vault's own";
  for (const OwnedBucket& o : owned) EXPECT_NE(o.bucket.rendezvous, foreign.rendezvous);
  node_->buckets().RefuseDeleteOf(failing.rendezvous, "not today");
  // If the foreign bucket were asked after all, this refusal would appear in the error text
  // compared below.
  node_->buckets().RefuseDeleteOf(foreign.rendezvous, "not yours");

  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(false);
  ASSERT_FALSE(at.ok());
  // The whole text is compared, so a second bucket line would fail it as well.
  EXPECT_EQ(at.error().Text(), "deleting the vault at its node: bucket " +
                                   base::Hex(failing.rendezvous) + ": not today");
  EXPECT_FALSE(Status(Home(0)).deleted) << "the home bucket goes only after every other";
  // Comes after the refused scope in the list, which shows that one refusal does not end the loop.
  EXPECT_TRUE(Status(going).deleted);
  EXPECT_FALSE(deletion(0).DeletedNotice().has_value());

  node_->buckets().RefuseDeleteOf(failing.rendezvous, "");
  // The second call meets `going` already deleted, which counts as done, so only the refused scope
  // and the home bucket are left to go.
  ASSERT_TRUE(deletion(0).DeleteVaultAtNode(false).ok());
  EXPECT_TRUE(Status(failing).deleted);
  EXPECT_TRUE(Status(Home(0)).deleted);
  EXPECT_FALSE(Status(foreign).deleted);
  EXPECT_TRUE(deletion(0).DeletedNotice().has_value());
}

// A bucket named by its bare rendezvous has no admin key this device derives: its deletion goes
// with no notice, so no device can take it as its owners'.
TEST_F(NodeDeletionTest, ABucketWithoutADerivableAdminKeyIsDeletedWithNoNotice) {
  // Made without MakeBound, so the home bucket carries no admin key, as the assertion below
  // confirms.
  Make(1);
  ASSERT_TRUE(Round(0).ok());
  const reconcile::BucketId home = Home(0);
  ASSERT_TRUE(home.admin_pub.empty());
  ASSERT_TRUE(deletion(0).DeleteVaultAtNode(false).ok());
  const cloudproto::BlobResp status = Status(home);
  EXPECT_TRUE(status.deleted);
  EXPECT_TRUE(status.notice.empty());
  // The node does say "deleted" here, yet with no notice to verify the device does not take it as
  // a deletion.
  EXPECT_FALSE(deletion(0).DeletionAtNode(Url(0)).has_value());
}

// After the vault master was replaced, a shared scope's bucket still administered by the previous
// master is the vault's own, and its notice is signed by that master's pair.
TEST_F(NodeDeletionTest, ARotatedMasterStillSignsTheNoticeOfItsPreviousBucket) {
  Make(1, {}, false);
  OpenDevice(dev(0));
  // Kept before the rotation, since the ring read afterwards names the new master's key as its
  // AdminKey.
  const vsync::PubKey old_admin = dev(0).vault->sync().CurrentKeyring()->AdminKey()->pub;
  base::Result<vsync::RingChange> rotated = Inside(*dev(0).vault).keyring().Rotate();
  ASSERT_TRUE(rotated.ok()) << rotated.error().Text();
  // The vault is closed before its keyring file is replaced, and then opened again on the rotated
  // ring.
  dev(0).vault.reset();
  testing::RewriteKeyring(dev(0).dir, [&](vsync::KeyringFile& f) { f = rotated->file; });
  OpenDevice(dev(0));
  const vsync::KeyringPtr ring = dev(0).vault->sync().CurrentKeyring();
  ASSERT_NE(ring->AdminKey()->pub, old_admin);
  // The retiring pair is what lets OurBucketKeys still claim the bucket of the previous master.
  ASSERT_TRUE(ring->RetiringAdminKey().has_value());

  HoldScopes({old_admin});
  const std::vector<OwnedBucket> owned = deletion(0).OurBucketKeys();
  // The shared scope and the home bucket; the home bucket is last, so front() is the scope.
  ASSERT_EQ(owned.size(), 2u);
  ASSERT_FALSE(owned.front().home);
  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(true);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  const cloudproto::BlobResp status = Status(owned.front().bucket);
  ASSERT_TRUE(status.deleted);
  const std::string notice(status.notice.begin(), status.notice.end());
  base::Result<vsync::DeletionNotice> verified =
      vsync::VerifyDeletion(notice, old_admin, owned.front().bucket.rendezvous);
  // Verifying under old_admin shows that DeleteBucket picked the pair by the bucket's admin key
  // and did not simply use the current one.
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
  // A key from outside the device's ring: learning of a deletion needs only the bucket's public
  // admin key, not a pair this device can derive.
  const vsync::RendezvousKey admin = KeyOf(4);
  Lie(vsync::SignDeletion(admin, 5, false, vsync::Hash32{}, {}));
  // BucketsToAsk is empty here, so the node's "deleted" is not even asked for.
  EXPECT_FALSE(deletion(0).DeletionAtNode(Url(0)).has_value()) << "no scope bucket held";

  HoldScopes({admin.pub});
  std::optional<reconcile::BucketId> first =
      reconcile::ScopeBucketOf(*dev(0).vault->sync().CurrentKeyring(), vsync::ScopeID{0x5c, 0},
                               std::vector<uint8_t>(admin.pub.begin(), admin.pub.end()));
  ASSERT_TRUE(first.has_value());
  // Signed for this scope's own rendezvous; the earlier notice named another one.
  Lie(vsync::SignDeletion(admin, 5, false, first->rendezvous, {}));
  std::optional<vsync::DeletionNotice> said = deletion(0).DeletionAtNode(Url(0));
  ASSERT_TRUE(said.has_value()) << "its one scope bucket is deleted by its admin key";
  EXPECT_EQ(said->at, 5);

  // A second scope bucket, which the notice is not for, keeps the replica.
  HoldScopes({admin.pub, admin.pub});
  // Both buckets are answered with the notice for the first. It fails to verify for the second,
  // and one such bucket is enough for none.
  EXPECT_FALSE(deletion(0).DeletionAtNode(Url(0)).has_value());
}

TEST_F(NodeDeletionTest, AnOwnerDeletesAndMarksTheRegisterWhoseFailureFailsNothing) {
  MakeBound(1);
  ASSERT_TRUE(Round(0).ok());
  DeleteVaultStatus status = deletion(0).DeleteStatus();
  EXPECT_TRUE(status.may);
  EXPECT_EQ(status.as, "owner");
  EXPECT_FALSE(status.pending);
  EXPECT_EQ(status.name, base::BasePath(dev(0).vault->Root()));
  EXPECT_TRUE(status.synced);
  EXPECT_EQ(status.members, 1) << "no home membership document to read";

  ASSERT_TRUE(dev(0)
                  .vault->records()
                  .EditManifest([](crdt::Doc& doc) -> base::Result<bool> {
                    for (const char* id :
                         {"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"}) {
                      TAVRY_RETURN_IF_ERROR(
                          notedoc::PutMember(doc, notedoc::Member{.id = id, .role = "writer"}));
                    }
                    return true;
                  })
                  .ok());
  // The two records just written are counted; before them the same status fell back to 1.
  EXPECT_EQ(deletion(0).DeleteStatus().members, 2);

  RealmCalls calls;
  calls.owner = true;
  // The register refuses, but by then the buckets are gone, so the deletion below must still
  // succeed.
  calls.refuse_mark = "the register is away";
  ManagedBy(calls);
  EXPECT_EQ(deletion(0).DeleteStatus().as, "owner") << "the vault master comes first";
  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(false);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  const std::string vault = base::Hex(dev(0).vault->VaultId());
  // The refused call was recorded, and it carries the same time that DeleteVaultAtNode returned.
  EXPECT_EQ(calls.marked, std::vector<std::string>{vault + " " + std::to_string(*at)});
  // A holder of the admin key deletes the buckets itself, so the organisation's DeleteVault is not
  // called.
  EXPECT_TRUE(calls.deleted.empty());
  EXPECT_TRUE(Status(Home(0)).deleted);
}

// A device without the vault master deletes only through the organisation it manages, which
// says whether its keys are at hand; nothing is held when the organisation's deletion fails.
TEST_F(NodeDeletionTest, WithoutTheMasterOnlyTheVaultsOrganisationDeletes) {
  Make(1, {}, false);
  // The assertion below confirms that a device opened on such a keyring has no admin key, which
  // sends the deletion through the organisation.
  testing::RewriteKeyring(dev(0).dir, [](vsync::KeyringFile& f) { f.home_only = true; });
  OpenDevice(dev(0));
  ASSERT_FALSE(dev(0).vault->HoldsAdminKey());
  DeleteVaultStatus status = deletion(0).DeleteStatus();
  EXPECT_FALSE(status.may);
  EXPECT_EQ(status.as, "");
  EXPECT_FALSE(status.pending);
  // With no finder set, Realm() is null and the deletion is refused before anything is asked of
  // the node.
  EXPECT_EQ(deletion(0).DeleteVaultAtNode(true).error().Text(), kNotOwner);

  RealmCalls calls;
  // Set once: the rows below only change `calls`, which each new FakeRealm reads.
  ManagedBy(calls);
  const struct {
    bool owner, can_delete;
    const char* as;
  } rows[] = {
      {false, false, "realmAdmin"}, {true, false, "realmOwner"}, {true, true, "realmOwner"}};
  for (const auto& row : rows) {
    calls.owner = row.owner;
    calls.can_delete = row.can_delete;
    status = deletion(0).DeleteStatus();
    EXPECT_EQ(status.as, row.as);
    // `may` follows the organisation's answer alone; being its owner is not enough, as the second
    // row shows.
    EXPECT_EQ(status.may, row.can_delete);
    EXPECT_EQ(status.pending, !row.can_delete) << "a manager whose keys are not at hand waits";
  }

  calls.refuse_delete = "this vault cannot be deleted from here yet";
  // The organisation's error comes back unchanged, without the heading that DeleteOwnBuckets puts
  // on its own failures.
  EXPECT_EQ(deletion(0).DeleteVaultAtNode(true).error().Text(), calls.refuse_delete);
  EXPECT_FALSE(deletion(0).DeletedNotice().has_value());
  calls.refuse_delete.clear();
  base::Result<int64_t> at = deletion(0).DeleteVaultAtNode(true);
  ASSERT_TRUE(at.ok()) << at.error().Text();
  EXPECT_EQ(calls.deleted, std::vector<std::string>{base::Hex(dev(0).vault->VaultId()) + " " +
                                                    std::to_string(*at)});
  EXPECT_TRUE(calls.marked.empty()) << "the organisation's own deletion marks its register";
  std::optional<vsync::DeletionNotice> held = deletion(0).DeletedNotice();
  ASSERT_TRUE(held.has_value());
  // The held time, the returned time and the one given to the organisation are the same value.
  EXPECT_EQ(held->at, *at);
  EXPECT_TRUE(held->files);
  EXPECT_EQ(Round(0).error().Text(), reconcile::ErrVaultDeleted.Text());
}

TEST(AdminKeyFor, TheCurrentOrThePreviousMastersPairOnly) {
  const vsync::MadeRing owner = vsync::testing::OwnerRing();
  const vsync::RingChange rotated = *owner.ring->Rotated(3, {}, vsync::testing::Key(30));
  const vsync::PubKey old_pub = owner.ring->AdminKey()->pub;
  const vsync::PubKey new_pub = rotated.ring->AdminKey()->pub;
  ASSERT_NE(old_pub, new_pub);
  // The rotated ring finds the old pair through RetiringAdminKey and the new one through AdminKey.
  EXPECT_EQ(AdminKeyFor(*rotated.ring, old_pub)->pub, old_pub);
  EXPECT_EQ(AdminKeyFor(*rotated.ring, new_pub)->pub, new_pub);
  // The ring from before the rotation cannot derive the key that came after it.
  EXPECT_FALSE(AdminKeyFor(*owner.ring, new_pub).has_value());
  EXPECT_FALSE(AdminKeyFor(*rotated.ring, KeyOf(3).pub).has_value());
  EXPECT_FALSE(AdminKeyFor(*rotated.ring, {}).has_value());
}

TEST(IsBucketDeleted, OnlyWhenTheErrorSaysSo) {
  // The prefix shows that the phrase is looked for anywhere in the message, not compared with the
  // whole of it.
  EXPECT_TRUE(IsBucketDeleted(base::Error::New("bucket ab: this bucket was deleted")));
  EXPECT_FALSE(IsBucketDeleted(base::Error::New("this bucket is full")));
}

}  // namespace
}  // namespace tavry::syncround
