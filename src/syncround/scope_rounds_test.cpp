// A shared scope's pass at the end of a round, against the dev node: what reaches the scope's
// bucket, a converged bucket left at one digest, withdrawn notes taken out by the founder, and a
// scope whose previous bucket still drains only pulled from.
#include "syncround/scope_rounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/scope_store.h"
#include "syncround/devices_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using ::testing::Contains;
using ::testing::Not;

constexpr vsync::ScopeID kScope = {0x5c, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

class ScopeRoundsTest : public testing::Devices {
 protected:
  void SetUp() override {
    Make(1, faults_);
    HoldPokeRounds(0);
    ASSERT_TRUE(Linked(0));
    vsync::ScopeKeys keys;
    base::Key32 key;
    key.mutable_span()[0] = 0x77;
    keys.keys[0] = key;
    Inside(vault()).keyring().SetScopeKeys({{kScope, keys}}, nullptr);
  }
  reconcile::Coordinator& vault() { return *dev(0).vault; }
  std::string Url() { return vault().sync().CloudSnapshot().address; }
  vsync::NoteID Note(const std::string& rel) {
    EXPECT_TRUE(vault().edits().CreateNote(rel, "text of " + rel + "\n").ok());
    return vault().notes().NoteIDForPath(rel).value_or(vsync::NoteID{});
  }
  // Edits the scope's manifest in the store as its writers do.
  void EditManifest(const std::function<void(crdt::Doc&)>& edit) {
    vsync::DocStore& docs = reconcile::ScopeStore::Of(vault());
    crdt::Doc doc = docs.Load(vsync::ManifestID(kScope)).value();
    edit(doc);
    doc.Commit("scope.membership", base::NowUnixMillis());
    ASSERT_TRUE(docs.Commit(doc, vsync::ManifestID(kScope)).ok());
  }
  // Carries `note` into the scope, brought in by `vault` (this one's id when none).
  void Carry(const vsync::NoteID& note, std::optional<vsync::VaultID> by = std::nullopt) {
    EditManifest([&](crdt::Doc& doc) {
      const std::string hex = base::Hex(note);
      ASSERT_TRUE(notedoc::AddScopeNoteVia(doc, hex, "direct", base::NowUnixMillis()).ok());
      const std::array<uint8_t, 16> tag = vsync::NoteOwnerTag(by.value_or(vault().VaultId()), note);
      ASSERT_TRUE(notedoc::SetNoteOwner(doc, hex, {tag.begin(), tag.end()}).ok());
    });
  }
  void Withdraw(const vsync::NoteID& note) {
    EditManifest([&](crdt::Doc& doc) {
      ASSERT_TRUE(
          notedoc::RemoveScopeNoteVia(doc, base::Hex(note), "direct", base::NowUnixMillis() + 1)
              .ok());
    });
  }
  void FoundedHere() {
    const auto device = reconcile::VaultArmingKeys(vault(), nullptr).device;
    ASSERT_TRUE(device);
    EditManifest([&](crdt::Doc& doc) {
      ASSERT_TRUE(notedoc::SetFounder(doc, {device->pub.begin(), device->pub.end()}).ok());
    });
  }
  std::vector<vsync::NoteID> ScopeBucketHolds() {
    auto bucket =
        reconcile::DialScopeBucket(Url(), reconcile::VaultArmingKeys(vault(), nullptr), kScope);
    EXPECT_TRUE(bucket.ok()) << bucket.error().Text();
    if (!bucket.ok()) return {};
    auto notes = (*bucket)->Notes();
    EXPECT_TRUE(notes.ok()) << notes.error().Text();
    return notes.ok() ? *notes : std::vector<vsync::NoteID>{};
  }
  devnode::Faults faults_;
};

// The node will not move any note out of a previous bucket, so it keeps draining.
class DrainingScope : public ScopeRoundsTest {
 protected:
  DrainingScope() { faults_.refuse_moves = 1000; }
};

TEST_F(ScopeRoundsTest, TheRoundCarriesTheScopesNotesAndLeavesAConvergedBucketAtADigest) {
  const vsync::NoteID carried = Note("carried.md"), home_only = Note("home.md");
  Carry(carried);
  ASSERT_TRUE(Round(0).ok());
  const std::vector<vsync::NoteID> held = ScopeBucketHolds();
  EXPECT_THAT(held, Contains(carried));
  EXPECT_THAT(held, Contains(vsync::ManifestID(kScope)));
  EXPECT_THAT(held, Not(Contains(home_only)));

  const uint64_t listings = node_->counters().BucketRequests("manifest");
  const uint64_t puts = node_->counters().BucketRequests("putmany");
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(node_->counters().BucketRequests("manifest"), listings);
  EXPECT_EQ(node_->counters().BucketRequests("putmany"), puts);
}

TEST_F(ScopeRoundsTest, TheFounderTakesOutWhatItBroughtInAndNoLongerCarries) {
  FoundedHere();
  const vsync::NoteID mine = Note("mine.md"), theirs = Note("theirs.md");
  vsync::VaultID other{};
  other.fill(0x33);
  Carry(mine);
  Carry(theirs, other);
  ASSERT_TRUE(Round(0).ok());
  ASSERT_THAT(ScopeBucketHolds(), Contains(mine));
  ASSERT_THAT(ScopeBucketHolds(), Contains(theirs));

  Withdraw(mine);
  Withdraw(theirs);
  reconcile::LogCapture log;
  ASSERT_TRUE(Round(0).ok());
  const std::vector<vsync::NoteID> held = ScopeBucketHolds();
  EXPECT_THAT(held, Not(Contains(mine)));
  EXPECT_THAT(held, Contains(theirs));
  EXPECT_THAT(held, Contains(vsync::ManifestID(kScope)));
  EXPECT_NE(log.Text().find("[scopes] 1 withdrawn note(s) taken out of scope 5c090102's bucket"),
            std::string::npos)
      << log.Text();
}

TEST_F(ScopeRoundsTest, AWriterKeepsWhatIsWithdrawn) {
  const vsync::NoteID mine = Note("mine.md");
  Carry(mine);
  ASSERT_TRUE(Round(0).ok());
  Withdraw(mine);
  ASSERT_TRUE(Round(0).ok());
  EXPECT_THAT(ScopeBucketHolds(), Contains(mine));
}

TEST_F(DrainingScope, WhileThePreviousBucketDrainsTheScopeIsOnlyPulledFrom) {
  const vsync::NoteID carried = Note("carried.md");
  Carry(carried);
  base::Key32 seed;
  seed.mutable_span()[0] = 0x44;
  const vsync::RendezvousKey old = vsync::DeriveRendezvousKey(seed);
  reconcile::BucketId bucket;
  bucket.rendezvous = cloudproto::Rendezvous{old.ID()};
  bucket.key = old;
  auto previous = reconcile::CloudBlobPeer::Dial(Url(), std::move(bucket));
  ASSERT_TRUE(previous.ok()) << previous.error().Text();
  ASSERT_TRUE(
      vsync::BucketSync(reconcile::ScopeStore::Of(vault())).PushNotes(**previous, {carried}).ok());
  dev(0).round().orphans().list().Record(old, std::nullopt, kScope, {}, base::NowUnixMillis());

  ASSERT_TRUE(Round(0).ok());
  EXPECT_TRUE(dev(0).round().orphans().list().Draining(kScope));
  EXPECT_TRUE(ScopeBucketHolds().empty());
}

}  // namespace
}  // namespace tavry::syncround
