// The vault-level records only the node holds, between two devices of one vault and the dev node:
// device B writes vault settings that A's rights rules refuse or hold, and A's doctor counts,
// reports, takes off the node or keeps them. A node in memory stands in where a row needs a
// count of what was fetched or records no device would write.
#include "reconcile/coordinator/sync/node_reserved.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/bucket_link_test_util.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using vsync::ChunkKey;
using vsync::kVaultSettingsID;

// Rights rules for the test: the changes it names are refused or held when `author` wrote them
// (any author with `everyone`); everything else may land.
class Rules final : public vsync::Authorizer {
 public:
  vsync::Verdict MayWrite(const ChunkKey& key, const vsync::Attribution& by) const override {
    std::lock_guard guard(mu_);
    if (!everyone && by.device != author) return vsync::Verdict::kAllow;
    if (refuse.contains(key.hash)) return vsync::Verdict::kRefuse;
    if (hold.contains(key.hash)) return vsync::Verdict::kHold;
    return vsync::Verdict::kAllow;
  }
  void Refuse(const ChunkKey& k) {
    std::lock_guard guard(mu_);
    refuse.insert(k.hash);
  }
  void Hold(const ChunkKey& k) {
    std::lock_guard guard(mu_);
    hold.insert(k.hash);
  }
  void RefuseEveryone() {
    std::lock_guard guard(mu_);
    everyone = true;
  }

  vsync::DeviceID author{};

 private:
  mutable std::mutex mu_;
  std::set<vsync::Hash32> refuse, hold;
  bool everyone = false;
};

// A peer that passes everything to the node and counts the records asked for; it is no
// ForgettingPeer, so the device it serves reads as one without the admin key.
class CountingPeer final : public vsync::BlobPeer, public vsync::BulkBlobPeer {
 public:
  explicit CountingPeer(CloudBlobPeer& node) : node_(node) {}
  base::Result<vsync::ChunkBytes> Get(const ChunkKey& key) override { return node_.Get(key); }
  base::Result<std::vector<ChunkKey>> Keys(const vsync::NoteID& n) override {
    return node_.Keys(n);
  }
  base::Result<std::vector<vsync::NoteID>> Notes() override { return node_.Notes(); }
  base::Result<void> Put(const ChunkKey& key, base::ByteSpan chunk) override {
    return node_.Put(key, chunk);
  }
  int64_t BatchBudget() override { return node_.BatchBudget(); }
  base::Result<std::vector<vsync::ChunkBytes>> GetMany(const std::vector<ChunkKey>& keys) override {
    fetched.insert(fetched.end(), keys.begin(), keys.end());
    return node_.GetMany(keys);
  }
  base::Result<vsync::BucketManifest> Manifest() override { return node_.ManifestHeaded(); }
  base::Result<void> PutMany(const std::vector<ChunkKey>& keys,
                             const std::vector<vsync::ChunkBytes>& chunks) override {
    return node_.PutMany(keys, chunks);
  }

  std::vector<ChunkKey> fetched;

 private:
  CloudBlobPeer& node_;
};

// Stands in for the membership layer's signed rejections: what it was asked, or a refusal.
struct VaultRejections {
  std::mutex mu;
  std::vector<std::pair<std::vector<ChunkKey>, std::string>> asked;
  bool refuse = false;

  base::Result<void> Reject(const std::vector<ChunkKey>& keys, const std::string& why) {
    std::lock_guard guard(mu);
    if (refuse) return base::Error::New("only an owner or an admin may");
    asked.emplace_back(keys, why);
    return base::Ok();
  }
};

class NodeOnlyRecords : public testing::TwoVaults {
 protected:
  NodeOnlyRecords() {
    // A again, with the rules that judge B's records.
    a_.reset();
    rules_ = std::make_shared<Rules>();
    rules_->author = b_->DeviceId();
    a_ = Open(a_dir_, WithSeams(Fast(), [r = rules_, v = vault_](VaultSeams& s) {
                s.authorizer = r;
                s.reject_records = [v](const std::vector<ChunkKey>& keys, const std::string& why) {
                  return v->Reject(keys, why);
                };
              }));
    Trust(*a_, *b_);
  }

  // The round of each device, so that both hold the same settings history.
  void Share() {
    for (Coordinator* c : {b_.get(), a_.get(), b_.get()}) {
      vsync::RoundResult round = Round(*c);
      ASSERT_TRUE(round.ok()) << round.error->Text();
      ASSERT_TRUE(c->incoming().ApplyChanged(round.landed).ok());
    }
  }
  // B's next change of the vault settings, sent to the node.
  ChunkKey Write(const std::string& value) {
    auto before = Inside(*b_).context().blobs->List(kVaultSettingsID).value();
    EXPECT_TRUE(b_->records().WriteVaultSetting("doctor.test", value).ok());
    std::set<ChunkKey> had(before.begin(), before.end());
    std::optional<ChunkKey> made;
    const std::vector<ChunkKey> after = Inside(*b_).context().blobs->List(kVaultSettingsID).value();
    for (const ChunkKey& k : after) {
      if (!had.contains(k)) made = k;
    }
    EXPECT_TRUE(made.has_value());
    EXPECT_TRUE(Round(*b_).ok());
    return made.value_or(ChunkKey{});
  }
  // h0 (held, its parent stored on A), then s1 (refused) with s2 and s3 (held) built on it.
  void Chain() {
    ASSERT_NO_FATAL_FAILURE(Share());
    h0_ = Write("h0");
    s1_ = Write("s1");
    s2_ = Write("s2");
    s3_ = Write("s3");
    rules_->Hold(h0_);
    rules_->Refuse(s1_);
    rules_->Hold(s2_);
    rules_->Hold(s3_);
  }
  std::vector<NodeOnly> Collect(vsync::BlobPeer& peer) {
    auto manifest = HomeOf(*a_)->ManifestHeaded();
    EXPECT_TRUE(manifest.ok());
    return a_->sync().reserved().Collect(peer, *manifest);
  }
  VaultReport Audit() {
    auto home = HomeOf(*a_);
    VaultReport report;
    a_->sync().reserved().Audit(report, *home, home->ManifestHeaded().value());
    return report;
  }
  // The author text of B's records.
  std::string Author(const std::string& why) {
    const auto user = Inside(*b_).context().signer->UserFor(kVaultSettingsID);
    return "by user " + (user ? vsync::ShortHex(*user) : std::string(8, '0')) + " device " +
           vsync::ShortHex(b_->DeviceId()) + " (" + why + ")";
  }

  std::shared_ptr<Rules> rules_;
  std::shared_ptr<VaultRejections> vault_ = std::make_shared<VaultRejections>();
  ChunkKey h0_, s1_, s2_, s3_;
};

TEST_F(NodeOnlyRecords, RefusedOnesAndTheHeldOnesBuiltOnThemAreCounted) {
  ASSERT_NO_FATAL_FAILURE(Chain());
  auto node = HomeOf(*a_);
  CountingPeer counting(*node);
  const std::vector<NodeOnly> sets = Collect(counting);
  ASSERT_EQ(sets.size(), 1u);
  const NodeOnly& set = sets[0];
  EXPECT_EQ(set.id, kVaultSettingsID);
  EXPECT_EQ(std::set<ChunkKey>(set.keys.begin(), set.keys.end()),
            (std::set<ChunkKey>{s1_, s2_, s3_}));  // h0 builds on what A stores
  EXPECT_EQ(set.refused, 1);
  EXPECT_EQ(set.waiting, 2);
  EXPECT_EQ(set.unread, 0);
  EXPECT_EQ(set.keepable, std::vector<ChunkKey>{s1_});
  EXPECT_EQ(set.by, (std::map<std::string, int>{
                        {Author("its author may not write it"), 1},
                        {Author("waits for what is refused here, or is nowhere"), 2}}));
  // Nothing A stores was asked for.
  for (const ChunkKey& k : counting.fetched) {
    EXPECT_FALSE(Inside(*a_).context().blobs->Has(k).value());
  }

  // After A's own round it holds h0, s2 and s3 and refused s1: only s1 is fetched again, and the
  // held ones are not counted twice.
  vsync::RoundResult round = Round(*a_);
  ASSERT_TRUE(round.ok());
  counting.fetched.clear();
  const std::vector<NodeOnly> again = Collect(counting);
  EXPECT_EQ(counting.fetched, std::vector<ChunkKey>{s1_});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].keys, std::vector<ChunkKey>{s1_});

  // Let go of here, it is never fetched again.
  ASSERT_TRUE(Inside(*a_).docs().judging().Reject(kVaultSettingsID, {s1_.hash}).ok());
  counting.fetched.clear();
  EXPECT_TRUE(Collect(counting).empty());
  EXPECT_TRUE(counting.fetched.empty());
}

TEST_F(NodeOnlyRecords, TheFindingOnAnOwnersDeviceAndOnAnother) {
  ASSERT_NO_FATAL_FAILURE(Chain());
  const VaultReport owner = Audit();
  ASSERT_EQ(owner.findings.size(), 1u);
  const Finding& f = owner.findings[0];
  EXPECT_EQ(f.kind, "only-at-node");
  EXPECT_EQ(f.path, "");
  EXPECT_EQ(f.note, vsync::NoteHex(kVaultSettingsID));
  EXPECT_TRUE(f.repairable);
  EXPECT_TRUE(f.keepable);
  const std::string said =
      "the node lists 3 record(s) of the vault settings that this device does not accept: 1 it "
      "refuses, 2 it would hold for good; 1 " +
      Author("its author may not write it") + ", 2 " +
      Author("waits for what is refused here, or is nowhere") +
      ". A device paired from the node gets them and judges them itself.";
  EXPECT_EQ(f.detail, said +
                          " Repairing rejects them for the whole vault and asks the node to stop "
                          "serving them; it keeps their bytes. Or keep them: this device signs "
                          "them as its own, and every device accepts them.");

  auto node = HomeOf(*a_);
  CountingPeer not_admin(*node);
  VaultReport other;
  a_->sync().reserved().Audit(other, not_admin, node->ManifestHeaded().value());
  ASSERT_EQ(other.findings.size(), 1u);
  EXPECT_FALSE(other.findings[0].repairable);
  EXPECT_FALSE(other.findings[0].keepable);
  EXPECT_EQ(other.findings[0].detail, said + " Only an owner's device can take them off the node.");
}

TEST_F(NodeOnlyRecords, KeepingTakesInWhatTheRulesRefusedAndLeavesWhatCameAfterTheCheck) {
  ASSERT_NO_FATAL_FAILURE(Chain());
  // Nothing was checked yet, so nothing is kept.
  EXPECT_TRUE(a_->sync().reserved().Keep(kVaultSettingsID).ok());
  EXPECT_FALSE(Inside(*a_).docs().questions().Holds(kVaultSettingsID, {s1_.hash}));

  ASSERT_EQ(Audit().findings.size(), 1u);
  const ChunkKey later = Write("later");
  rules_->Refuse(later);
  LogCapture log;
  ASSERT_TRUE(a_->sync().reserved().Keep(kVaultSettingsID).ok());
  EXPECT_TRUE(Inside(*a_).docs().questions().Holds(kVaultSettingsID, {s1_.hash}));
  EXPECT_NE(log.Text().find("[doctor] kept 1 record(s) of " + vsync::ShortHex(kVaultSettingsID) +
                            " as this device's own"),
            std::string::npos)
      << log.Text();
  // What was refused after the check waits for the next one; s2 and s3 build on a kept record
  // now and are no longer counted.
  const std::vector<NodeOnly> left = Collect(*HomeOf(*a_));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].keys, std::vector<ChunkKey>{later});

  EXPECT_EQ(a_->sync().reserved().Keep(vsync::kHomeManifestID).error(), ErrMembershipNotKeepable);
}

TEST_F(NodeOnlyRecords, AKeepThatTakesNothingInFailsAndPushesNothing) {
  ASSERT_NO_FATAL_FAILURE(Chain());
  ASSERT_EQ(Audit().findings.size(), 1u);
  rules_->RefuseEveryone();  // A's own copy of s1 is refused as well
  const size_t unsent = Inside(*a_).docs().unsent().UnsentKeys().size();
  EXPECT_EQ(a_->sync().reserved().Keep(kVaultSettingsID).error(), ErrNoneKept);
  EXPECT_EQ(Inside(*a_).docs().unsent().UnsentKeys().size(), unsent);
}

TEST_F(NodeOnlyRecords, RepairRejectsThemAndTheNodeStopsListingThem) {
  ASSERT_NO_FATAL_FAILURE(Chain());
  // Without a check there is nothing to take off.
  EXPECT_TRUE(a_->sync().reserved().RepairOnlyAtNode({kVaultSettingsID}).empty());
  ASSERT_EQ(Audit().findings.size(), 1u);
  // Unless every device is told, the node keeps them, for a device that holds a copy would offer
  // it again.
  vault_->refuse = true;
  EXPECT_EQ(a_->sync().reserved().RepairOnlyAtNode({kVaultSettingsID}),
            (std::vector<RepairFailure>{
                {"", "taking records off the node: only an owner or an admin may"}}));
  EXPECT_EQ(Collect(*HomeOf(*a_)).size(), 1u);
  vault_->refuse = false;
  LogCapture log;
  EXPECT_TRUE(a_->sync().reserved().RepairOnlyAtNode({kVaultSettingsID}).empty());
  EXPECT_NE(log.Text().find("[doctor] asked the node to stop listing 3 vault-level record(s) "
                            "this device does not accept"),
            std::string::npos)
      << log.Text();
  ASSERT_EQ(vault_->asked.size(), 1u);
  EXPECT_EQ(std::set<ChunkKey>(vault_->asked[0].first.begin(), vault_->asked[0].first.end()),
            (std::set<ChunkKey>{s1_, s2_, s3_}));
  EXPECT_EQ(vault_->asked[0].second, "refused by every device: the doctor's node audit");
  const auto listed = HomeOf(*a_)->ManifestHeaded().value().keys[kVaultSettingsID];
  for (const ChunkKey& k : {s1_, s2_, s3_}) {
    EXPECT_EQ(std::find(listed.begin(), listed.end(), k), listed.end());
  }
  EXPECT_TRUE(Collect(*HomeOf(*a_)).empty());
}

// The node in memory, for the fetch limit and records no device would write.
class NodeInMemory : public ::testing::Test {
 protected:
  void SetUp() override { c_ = OpenSettled(dir_); }
  void TearDown() override { EXPECT_TRUE(c_->Close().ok()); }

  std::vector<NodeOnly> Collect() {
    vsync::testing::BulkMemoryPeer peer(bucket_);
    return c_->sync().reserved().Collect(peer, peer.Manifest().value());
  }
  static ChunkKey KeyOf(const vsync::NoteID& note, uint32_t n) {
    ChunkKey k{note, {}};
    for (int i = 0; i < 4; ++i) k.hash[i] = static_cast<uint8_t>(n >> (8 * i));
    k.hash[31] = 1;
    return k;
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  vsync::testing::MemoryBucket bucket_;
};

TEST_F(NodeInMemory, AtMost512RecordsAreFetchedOverAllDocuments) {
  for (uint32_t i = 0; i < 2000; ++i) {
    bucket_.chunks[KeyOf(vsync::kFolderRegistryID, i)] = vsync::ChunkBytes(40, 0x17);
  }
  bucket_.chunks[KeyOf(kVaultSettingsID, 1)] = vsync::ChunkBytes(40, 0x17);
  const std::vector<NodeOnly> sets = Collect();
  EXPECT_EQ(bucket_.fetched.size(), kNodeOnlyFetchLimit);
  ASSERT_EQ(sets.size(), 1u);  // the vault settings come later in id order and get nothing
  EXPECT_EQ(sets[0].id, vsync::kFolderRegistryID);
  EXPECT_EQ(sets[0].unread, 512);
  EXPECT_TRUE(sets[0].keepable.empty());
}

// A record's key is bound into its seal, so bytes served under another key do not open.
TEST_F(NodeInMemory, BytesThatAreNotTheRecordTheirKeyNamesAreCountedAndNotKeepable) {
  ASSERT_TRUE(c_->records().WriteVaultSetting("doctor.test", "x").ok());
  const std::vector<ChunkKey> mine = Inside(*c_).context().blobs->List(kVaultSettingsID).value();
  ASSERT_FALSE(mine.empty());
  const ChunkKey& real = mine.back();
  ChunkKey wrong = real;
  wrong.hash[0] ^= 0xff;
  bucket_.chunks[wrong] = Inside(*c_).docs().ChunkBytes(real).value();
  const std::vector<NodeOnly> sets = Collect();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].keys, std::vector<ChunkKey>{wrong});
  EXPECT_EQ(sets[0].unread, 1);
  EXPECT_TRUE(sets[0].keepable.empty());
}

TEST_F(NodeInMemory, WithoutANodeAnEmptyRepairDoesNothingAndOthersFail) {
  EXPECT_TRUE(c_->sync().reserved().RepairOnlyAtNode({}).empty());
  EXPECT_EQ(c_->sync().reserved().RepairOnlyAtNode({kVaultSettingsID}),
            (std::vector<RepairFailure>{
                {"", "taking records off the node: this vault syncs with no node"}}));
  EXPECT_EQ(c_->sync().reserved().Keep(kVaultSettingsID).error(), ErrNoNode);
  // A membership document is refused before anything is dialled.
  vsync::ScopeID scope{};
  scope[0] = 0xab;
  for (const vsync::NoteID& doc : {vsync::kHomeManifestID, vsync::ManifestID(scope)}) {
    EXPECT_EQ(c_->sync().reserved().Keep(doc).error(), ErrMembershipNotKeepable);
  }
}

// A link to the node in memory whose home bucket holds no admin key.
class MemoryLink final : public BucketLink {
 public:
  explicit MemoryLink(vsync::testing::MemoryBucket& bucket) : home_(bucket) {}
  const std::string& Address() const override { return address_; }
  vsync::BlobPeer& Home() override { return home_; }
  vsync::BlobPeer* Scope(const vsync::ScopeID&) override { return nullptr; }
  void SetQuiet(bool) override {}

 private:
  vsync::testing::BulkMemoryPeer home_;
  std::string address_ = "node.test";
};

TEST_F(NodeInMemory, ADeviceWithoutTheAdminKeyNeitherRepairsNorKeeps) {
  c_->sync().SetBucketLinks(std::make_shared<PooledTestLinks>(
      [this](const std::string&) -> base::Result<std::unique_ptr<BucketLink>> {
        return std::unique_ptr<BucketLink>(std::make_unique<MemoryLink>(bucket_));
      }));
  c_->sync().cloud().SetCloudURL("node.test");
  EXPECT_EQ(c_->sync().reserved().RepairOnlyAtNode({kVaultSettingsID}),
            (std::vector<RepairFailure>{
                {"", "taking records off the node: only an owner's device may"}}));
  EXPECT_EQ(c_->sync().reserved().Keep(kVaultSettingsID).error(), ErrNotOwnersDevice);
}

TEST(DescribeReserved, NamesEachKindOfDocument) {
  vsync::ScopeID scope{};
  scope[0] = 0xab;
  EXPECT_EQ(DescribeReserved(vsync::kHomeManifestID), "the vault's membership");
  EXPECT_EQ(DescribeReserved(vsync::kFolderRegistryID), "the folder registry");
  EXPECT_EQ(DescribeReserved(kVaultSettingsID), "the vault settings");
  EXPECT_EQ(DescribeReserved(vsync::ManifestID(scope)), "a shared folder's membership");
  EXPECT_EQ(DescribeReserved(vsync::ProfilesID(scope)),
            "the vault-level record " + vsync::ShortHex(vsync::ProfilesID(scope)));
}

}  // namespace
}  // namespace tavry::reconcile
