// Buckets a rotation left behind, drained into the home bucket and retired at the dev node: what
// moves, what stays, when the expire goes and what a refusing node leaves pending.
#include "syncround/orphan_settle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/clock.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "reconcile/vaultdir/state_seal.h"
#include "syncround/devices_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using testing::Eventually;

constexpr char kBucket = 'B';

// Runs one device against a dev node. old_ is the key of the bucket left behind, held by the
// fixture itself, so a test can open that bucket and ask for its expiry even after the device has
// dropped its record.
class OrphanSettleTest : public testing::Devices {
 protected:
  // One device with `notes` notes, all pushed (with the home manifest) to the old bucket, whose
  // record is made.
  OrphanSettleTest() {
    base::Key32 seed;
    seed.mutable_span()[0] = 0x42;
    old_ = vsync::DeriveRendezvousKey(seed);
  }
  // The record comes last, after the bucket is checked to hold everything, so a settle started by
  // the test meets a filled bucket. ids_ collects the notes created here, without the manifest.
  void MakeOrphan(int notes, devnode::Faults faults = {}) {
    Make(1, faults);
    HoldPokeRounds(0);
    ASSERT_TRUE(Linked(0));
    for (int i = 0; i < notes; ++i) {
      const std::string rel = "n" + std::to_string(i) + ".md";
      ASSERT_TRUE(dev(0).vault->edits().CreateNote(rel, "text\n").ok());
      std::optional<vsync::NoteID> id = dev(0).vault->notes().NoteIDForPath(rel);
      ASSERT_TRUE(id);
      ids_.push_back(*id);
    }
    auto named = dev(0).vault->records().EditManifest(
        [](crdt::Doc& doc) { return notedoc::SetScopeName(doc, "Home"); });
    ASSERT_TRUE(named.ok()) << named.error().Text();
    auto peer = OldBucket();
    ASSERT_TRUE(peer);
    std::vector<vsync::NoteID> with_manifest = ids_;
    with_manifest.push_back(vsync::kHomeManifestID);
    // Pushes through the old bucket's own peer instead of a round, so the copies land under old_.
    ASSERT_TRUE(vsync::BucketSync(Docs()).PushNotes(*peer, with_manifest).ok());
    ASSERT_EQ(Held(*peer).size(), ids_.size() + 1);
    Orphans().list().Record(old_, std::nullopt, dev(0).vault->VaultId(), {}, base::NowUnixMillis());
  }
  vsync::DocStore& Docs() { return reconcile::ScopeStore::Of(*dev(0).vault); }
  OrphanSettle& Orphans() { return dev(0).round().orphans(); }
  std::string Url() { return dev(0).vault->sync().CloudSnapshot().address; }
  // Dials anew on each call, so it must stay out of a stretch in which connections are counted. A
  // failed dial is reported and gives null.
  std::unique_ptr<reconcile::CloudBlobPeer> OldBucket() {
    reconcile::BucketId bucket;
    bucket.rendezvous = cloudproto::Rendezvous{old_.ID()};
    bucket.key = old_;
    auto peer = reconcile::CloudBlobPeer::Dial(Url(), std::move(bucket));
    EXPECT_TRUE(peer.ok()) << peer.error().Text();
    return peer.ok() ? *std::move(peer) : nullptr;
  }
  // A failed listing gives an empty vector, but the EXPECT has failed the test by then, so a check
  // for emptiness cannot pass unnoticed.
  std::vector<vsync::NoteID> Held(reconcile::CloudBlobPeer& peer) {
    auto notes = peer.Notes();
    EXPECT_TRUE(notes.ok()) << notes.error().Text();
    return notes.ok() ? *notes : std::vector<vsync::NoteID>{};
  }
  std::vector<vsync::NoteID> HomeHeld() {
    auto home =
        reconcile::DialHomeBucket(Url(), reconcile::VaultArmingKeys(*dev(0).vault, nullptr));
    EXPECT_TRUE(home.ok());
    return home.ok() ? Held(**home) : std::vector<vsync::NoteID>{};
  }
  // Reads the node object directly, without a connection. Zero is what the tests see while no
  // expire has been accepted.
  int64_t Expiry() { return node_->buckets().ExpiryOf(cloudproto::Rendezvous{old_.ID()}); }

  vsync::RendezvousKey old_;
  std::vector<vsync::NoteID> ids_;
};

TEST_F(OrphanSettleTest, EveryNoteMovesTheManifestStaysAndTheBucketIsRetired) {
  MakeOrphan(10);
  // Read before the round, because settling removes the record and its time with it.
  const int64_t at = Orphans().list().All().begin()->second.at;
  reconcile::LogCapture log;
  ASSERT_TRUE(Round(0).ok());
  const vsync::VaultID vault = dev(0).vault->VaultId();
  // The scope is named by the first four bytes of its id, which is eight hex digits. The ten
  // counts the notes without the manifest.
  EXPECT_NE(log.Text().find("[scopes] 10 note(s) moved out of scope " +
                            base::Hex(std::span(vault).first(4)) + "'s previous bucket"),
            std::string::npos)
      << log.Text();
  auto old = OldBucket();
  EXPECT_EQ(Held(*old), std::vector<vsync::NoteID>{vsync::kHomeManifestID});
  const std::vector<vsync::NoteID> home = HomeHeld();
  for (const vsync::NoteID& id : ids_) {
    EXPECT_NE(std::find(home.begin(), home.end(), id), home.end());
  }
  // The bucket's expiry is the time held in the record, not the moment of the round.
  EXPECT_EQ(Expiry(), at);
  EXPECT_TRUE(Orphans().list().All().empty());
  // At its time the node lets the bucket go.
  node_->buckets().ShiftClock(at - base::NowUnixMillis() + 1);
  EXPECT_TRUE(Held(*OldBucket()).empty());
}

TEST_F(OrphanSettleTest, TheBucketRoundOnDemandSettlesFirst) {
  MakeOrphan(3);
  ASSERT_TRUE(dev(0).vault->sync().home_round().Now().ok());
  EXPECT_EQ(Held(*OldBucket()), std::vector<vsync::NoteID>{vsync::kHomeManifestID});
  EXPECT_TRUE(Orphans().list().All().empty());
}

TEST_F(OrphanSettleTest, AFailedMoveCountsAnAttemptAndRetiresNothingUntilAllMoved) {
  devnode::Faults faults;
  // Two of the ten moves fail, so eight notes leave on the first settle and two stay beside the
  // manifest.
  faults.refuse_moves = 2;
  MakeOrphan(10, faults);
  const vsync::Hash32 id = old_.ID();
  Orphans().Settle(Url());
  EXPECT_EQ(Held(*OldBucket()).size(), 3u);  // two notes and the manifest
  // One failed attempt does not use up the drain, and the expire has to wait for it: an expiry set
  // now could drop the two notes not yet moved.
  EXPECT_FALSE(Orphans().list().Spent(id));
  EXPECT_TRUE(Orphans().list().Draining(dev(0).vault->VaultId()));
  EXPECT_EQ(Expiry(), 0);
  EXPECT_EQ(Orphans().list().All().size(), 1u);

  // The two refusals are used up, so this settle moves the remaining notes, and the expire and the
  // removal of the record follow in the same call.
  Orphans().Settle(Url());
  EXPECT_EQ(Held(*OldBucket()).size(), 1u);
  EXPECT_NE(Expiry(), 0);
  EXPECT_TRUE(Orphans().list().All().empty());
}

TEST_F(OrphanSettleTest, OrphansThatNeedNoDrainAreRetiredWithoutOpeningThem) {
  Make(1);
  HoldPokeRounds(0);
  const vsync::KeyringPtr ring = dev(0).vault->sync().CurrentKeyring();
  const vsync::RendezvousKey current = ring->HomeRendezvousKey();
  const std::string vault = base::Hex(dev(0).vault->VaultId());
  // old_ is written with its real key, so the expire can carry proofs even though the record's
  // scope is unreadable.
  const std::string seed = base::Hex(std::span(old_.priv.span()).first(32));
  const int64_t at = base::NowUnixMillis();
  const std::string current_id = base::Hex(current.ID());
  std::filesystem::create_directories(dev(0).dir.hidden() + "/state");
  std::ostringstream file;
  file << R"({"version":1,"buckets":{)"
       // The scope's current bucket; one whose scope does not parse; one from before proofs.
       << '"' << current_id << R"(":{"at":)" << at << R"(,"seed":")"
       << base::Hex(std::span(current.priv.span()).first(32)) << R"(","scope":")" << vault
       << R"("},")" << base::Hex(old_.ID()) << R"(":{"at":)" << at << R"(,"seed":")" << seed
       << R"(","scope":"not a scope"},")" << std::string(64, 'e') << R"(":{"at":)" << at
       << R"(,"seed":"","scope":")" << vault << R"("}}})";
  reconcile::StateSeal seal(dev(0).dir.hidden());
  ASSERT_TRUE(seal.Write(dev(0).dir.hidden() + "/state/orphans.json", "state/orphans.json",
                         file.str(), 0600)
                  .ok());
  // Built after the file is written, so that it finds the three records there; the size check
  // shows that the one without a readable scope and the one without a seed load too.
  OrphanSettle settle(*dev(0).vault, nullptr);
  ASSERT_EQ(settle.list().All().size(), 3u);
  const uint64_t before = node_->counters().Of(kBucket).connections;
  settle.Settle(Url());
  // One connection each, the expire's: none was opened for a drain.
  EXPECT_EQ(node_->counters().Of(kBucket).connections, before + 3);
  EXPECT_EQ(Expiry(), at);
  // Without a seed the expire goes without proofs, and this node refuses it: kept.
  std::map<vsync::Hash32, OrphanRecord> left = settle.list().All();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(base::Hex(left.begin()->first), std::string(64, 'e'));
}

TEST_F(OrphanSettleTest, ANodeWithoutAChallengeKeepsTheRecordWhileItRefuses) {
  devnode::Faults faults;
  faults.challenge_error = "devnode: no challenge today";
  Make(1, faults);
  HoldPokeRounds(0);
  Orphans().list().Record(old_, std::nullopt, dev(0).vault->VaultId(), {}, base::NowUnixMillis());
  // Marks the record as drained, so the settle below has just the expire left to do and the node's
  // refusal decides the outcome.
  Orphans().list().Drained(old_.ID());
  const OrphanRecord orphan = Orphans().list().All().begin()->second;
  // Without a nonce the request goes without proofs, and this node wants one.
  base::Result<void> expired = SupersedeCloudBucket(Url(), std::nullopt, old_.ID(), orphan);
  ASSERT_FALSE(expired.ok());
  EXPECT_NE(expired.error().Text().find("needs a proof"), std::string::npos)
      << expired.error().Text();
  Orphans().Settle(Url());
  // The refused expire leaves the record in place, so a later settle can try again.
  EXPECT_EQ(Orphans().list().All().size(), 1u);
  EXPECT_EQ(Expiry(), 0);
}

TEST_F(OrphanSettleTest, AnUnreachableBucketIsSpentAfterFiveAttempts) {
  MakeOrphan(1);
  reconcile::LogCapture log;
  // Spent is checked ahead of each settle, so it must turn true on exactly the last of the
  // kDrainAttempts failures, not sooner.
  for (int i = 0; i < kDrainAttempts; ++i) {
    EXPECT_FALSE(Orphans().list().Spent(old_.ID())) << i;
    Orphans().Settle("tcp://127.0.0.1:1");
  }
  EXPECT_TRUE(Orphans().list().Spent(old_.ID()));
  EXPECT_NE(log.Text().find("[scopes] giving up moving scope"), std::string::npos) << log.Text();
  // The expire goes on being tried; the drain is not.
  Orphans().Settle(Url());
  EXPECT_TRUE(Orphans().list().All().empty());
  // The note and the manifest are both still there: the last settle retired the bucket without
  // moving anything.
  EXPECT_EQ(Held(*OldBucket()).size(), 2u);
}

}  // namespace
}  // namespace tavry::syncround
