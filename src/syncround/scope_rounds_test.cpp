// A shared scope's pass at the end of a round, against the dev node: what reaches the scope's
// bucket, a converged bucket left at one digest, withdrawn notes taken out by the founder, and a
// scope whose previous bucket still drains only pulled from.
#include "syncround/scope_rounds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "base/clock.h"
#include "base/mutex.h"
#include "nodelinks/node_links_test_util.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/vault_arming.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_carriage.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "syncround/devices_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_wraps.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using ::testing::Contains;
using testing::Eventually;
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
    vault().sync().rounds().seams().met_the_scope.Set([this](int64_t, const vsync::ScopeID& scope) {
      if (scope == kScope) ++met_;
    });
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
  // The node's requests that sent chunks.
  uint64_t Sent() {
    return node_->counters().BucketRequests("putmany") + node_->counters().BucketRequests("put");
  }
  devnode::Faults faults_;
  std::atomic<int> met_ = 0;  // passes that met kScope
};

// A change of who may do what in a shared scope pokes the scope's devices through the node, as a
// commit pokes this vault's: another person's device, named only on the scope's rendezvous,
// starts a round at once instead of at its next periodic one.
TEST_F(ScopeRoundsTest, AMembershipChangePokesTheScopesOtherDevices) {
  FoundedHere();
  const vsync::KeyringPtr ring = vault().sync().CurrentKeyring();
  const std::optional<vsync::Hash32> rendezvous = ring->ScopeRendezvous(kScope);
  ASSERT_TRUE(rendezvous);
  nodelinks::NodeLinks links;
  auto member = std::make_shared<nodelinks::testing::FakeHolder>();
  ASSERT_TRUE(links.MuxRegister(member, Url(), cloudmux::Rendezvous{*rendezvous},
                                nodelinks::testing::Dev(0x42)));

  // A member newly let in, as an invitation's acceptance or a folder rule's settling records one.
  const notedoc::Member joined{
      .id = std::string(32, 'b'), .sign_pub = notedoc::ByteString(32, 0x07), .role = "writer"};
  ASSERT_TRUE(vault()
                  .records()
                  .EditScopeManifest(
                      kScope, [&](crdt::Doc& doc) { return notedoc::PutMember(doc, joined); })
                  .value());
  EXPECT_TRUE(member->Await([](int pokes, size_t) { return pokes > 0; }));
  links.CloseMuxAt(member.get(), Url());
}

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

  EXPECT_EQ(met_, 1);

  // Converged: the scope is met and nothing is listed, sent or taken out.
  const uint64_t listings = node_->counters().BucketRequests("manifest");
  const uint64_t puts = Sent();
  const uint64_t drops = node_->counters().BucketRequests("drop");
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(met_, 2);
  EXPECT_EQ(node_->counters().BucketRequests("manifest"), listings);
  EXPECT_EQ(Sent(), puts);
  EXPECT_EQ(node_->counters().BucketRequests("drop"), drops);
}

TEST_F(ScopeRoundsTest, AKeyringWithOnlyTheHomeScopeAsksTheNodeNothing) {
  Inside(vault()).keyring().SetScopeKeys({}, nullptr);
  reconcile::HomeRound& home = vault().sync().home_round();
  reconcile::HeldLink held = home.Hold(Url());
  const uint64_t requests = node_->counters().BucketRequests();
  const devnode::ServiceCount presence = node_->counters().Of('R');
  dev(0).round().scopes().SyncScopes(held);
  home.Release(std::move(held));
  EXPECT_EQ(node_->counters().BucketRequests(), requests);
  EXPECT_EQ(node_->counters().Of('R'), presence);
  EXPECT_EQ(met_, 0);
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
  FoundedHere();
  const vsync::NoteID carried = Note("carried.md");
  Carry(carried);
  ASSERT_TRUE(Round(0).ok());
  ASSERT_THAT(ScopeBucketHolds(), Contains(carried));
  // Withdrawn, and a new note carried, while the scope's previous bucket will not drain.
  Withdraw(carried);
  const vsync::NoteID later = Note("later.md");
  Carry(later);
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

  const uint64_t drops = node_->counters().BucketRequests("drop");
  ASSERT_TRUE(Round(0).ok());
  EXPECT_TRUE(dev(0).round().orphans().list().Draining(kScope));
  EXPECT_EQ(met_, 2);
  // Nothing sent (the new note stays here) and nothing taken out (the withdrawn one stays).
  const std::vector<vsync::NoteID> held = ScopeBucketHolds();
  EXPECT_THAT(held, Contains(carried));
  EXPECT_THAT(held, Not(Contains(later)));
  EXPECT_EQ(node_->counters().BucketRequests("drop"), drops);
}

// Two devices of the vault holding the scope; neither runs rounds of its own, so each exchange is
// the test's.
class ScopeBetweenDevices : public testing::Devices {
 protected:
  void SetUp() override {
    Make(2);
    vsync::ScopeKeys keys;
    base::Key32 key;
    key.mutable_span()[0] = 0x78;
    keys.keys[0] = key;
    for (size_t i = 0; i < 2; ++i) {
      HoldPokeRounds(i);
      Inside(*dev(i).vault).keyring().SetScopeKeys({{kScope, keys}}, nullptr);
    }
  }
  // Device i's id in the scope, as the identity would derive one for another vault's scope.
  static vsync::DeviceID Scoped(vsync::DeviceID device) {
    device[0] ^= 0xff;
    return device;
  }
  void ScopedIds() {
    for (size_t i = 0; i < 2; ++i) {
      dev(i).round().scopes().SetSelfIn(
          [](const vsync::ScopeID&, const vsync::DeviceID& device) { return Scoped(device); });
    }
  }
  // Device i's scope pass, as at the end of a round.
  void Pass(size_t i) {
    reconcile::HomeRound& home = dev(i).vault->sync().home_round();
    reconcile::HeldLink held = home.Hold(dev(i).vault->sync().CloudSnapshot().address);
    dev(i).round().scopes().SyncScopes(held);
    home.Release(std::move(held));
  }
  // One exchange of device i with the scope's bucket; the bucket listings it took.
  uint64_t Exchange(size_t i) {
    reconcile::HomeRound& home = dev(i).vault->sync().home_round();
    reconcile::HeldLink held = home.Hold(dev(i).vault->sync().CloudSnapshot().address);
    EXPECT_NE(held.link, nullptr);
    const uint64_t before = node_->counters().BucketRequests("manifest");
    dev(i).round().scopes().SyncScopeBlobs(held, kScope);
    home.Release(std::move(held));
    return node_->counters().BucketRequests("manifest") - before;
  }
  vsync::NoteID CarriedOn(size_t i, const std::string& rel) {
    reconcile::Coordinator& vault = *dev(i).vault;
    EXPECT_TRUE(vault.edits().CreateNote(rel, "text of " + rel + "\n").ok());
    const vsync::NoteID note = vault.notes().NoteIDForPath(rel).value_or(vsync::NoteID{});
    vsync::DocStore& docs = reconcile::ScopeStore::Of(vault);
    crdt::Doc doc = docs.Load(vsync::ManifestID(kScope)).value();
    EXPECT_TRUE(
        notedoc::AddScopeNoteVia(doc, base::Hex(note), "direct", base::NowUnixMillis()).ok());
    doc.Commit("scope.membership", base::NowUnixMillis());
    EXPECT_TRUE(docs.Commit(doc, vsync::ManifestID(kScope)).ok());
    return note;
  }
};

TEST_F(ScopeBetweenDevices, AnExchangeThatBroughtNotesPullsOnceMoreAndOneThatBroughtNoneDoesNot) {
  const vsync::NoteID theirs = CarriedOn(1, "theirs.md");
  ASSERT_EQ(Exchange(1), 1u);
  // What device 1 sent lands here, and a second, pull-only exchange follows.
  EXPECT_EQ(Exchange(0), 2u);
  EXPECT_TRUE(dev(0).vault->notes().NotePath(theirs).has_value());
  // A note of this device's own goes up; nothing came back, so nothing more is asked.
  CarriedOn(0, "mine.md");
  EXPECT_EQ(Exchange(0), 1u);
}

TEST_F(ScopeBetweenDevices, DevicesMeetOnAScopeUnderTheirIdsInIt) {
  ScopedIds();
  Pass(0);
  Pass(1);
  const vsync::DeviceID a = dev(0).id(), b = dev(1).id();
  // Device 1 found device 0 at the scope's rendezvous under its id there, and each side of the
  // session names the other so.
  SessionPtr dialled = dev(1).round().sessions().Get(kScope, Scoped(a));
  ASSERT_NE(dialled, nullptr);
  EXPECT_EQ(dialled->PeerDevice(), Scoped(a));
  EXPECT_EQ(dev(1).round().sessions().Get(kScope, a), nullptr);
  ASSERT_TRUE(
      Eventually([&] { return dev(0).round().sessions().Get(kScope, Scoped(b)) != nullptr; }));
  EXPECT_EQ(dev(0).round().sessions().Get(kScope, Scoped(b))->PeerDevice(), Scoped(b));
}

// Sharing as the vault's carriage seam reports it: the scope carries the notes it was told of.
class CarriedInScope final : public reconcile::HomeOnlyCarriage {
 public:
  void Carry(const vsync::NoteID& note) {
    base::MutexLock lock(mu_);
    carried_.insert(note);
  }
  std::vector<vsync::ScopeID> ScopesCarrying(const vsync::NoteID& note,
                                             const vsync::ScopeID&) override {
    base::MutexLock lock(mu_);
    if (carried_.count(note) == 0) return {};
    return {kScope};
  }

 private:
  base::Mutex mu_;
  std::set<vsync::NoteID> carried_ ABSL_GUARDED_BY(mu_);
};

class ScopePresence : public ScopeBetweenDevices {
 protected:
  void SetUp() override {
    attach_more_ = [this](reconcile::Coordinator&, reconcile::VaultSeams& seams, testing::Device&) {
      seams.carriage = carriage_;
    };
    ScopeBetweenDevices::SetUp();
  }
  const std::shared_ptr<CarriedInScope> carriage_ = std::make_shared<CarriedInScope>();
};

// A caret on a note the scope carries reaches the other device over the scope's session, and so
// does leaving it.
TEST_F(ScopePresence, ACaretOnANoteTheScopeCarriesReachesItsSessions) {
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("Shared.md", "# Shared\n").ok());
  const vsync::NoteID note = dev(0).vault->notes().NoteIDForPath("Shared.md").value();
  carriage_->Carry(note);
  Pass(0);
  Pass(1);
  const vsync::DeviceID a = dev(0).id();
  ASSERT_TRUE(
      Eventually([&] { return dev(0).round().sessions().Get(kScope, dev(1).id()) != nullptr; }));

  dev(0).round().presence().ReportPresence(note, 0, 0, "");
  ASSERT_TRUE(Eventually([&] { return dev(1).round().presence().PeerIsOn(kScope, a, note); }));
  dev(0).round().presence().LeavePresence();
  EXPECT_TRUE(Eventually([&] { return !dev(1).round().presence().PeerIsOn(kScope, a, note); }));
}

// A scope's sessions hear of its own documents and of the notes it carries, which its members
// read from its bucket, and of no other note of the vault.
TEST_F(ScopePresence, AScopesSessionsHearOfTheNotesItCarriesAndOfNoOther) {
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("Shared.md", "# Shared\n").ok());
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("Own.md", "# Own\n").ok());
  const vsync::NoteID shared = dev(0).vault->notes().NoteIDForPath("Shared.md").value();
  const vsync::NoteID own = dev(0).vault->notes().NoteIDForPath("Own.md").value();
  carriage_->Carry(shared);
  const vsync::NoteID manifest = vsync::ManifestID(kScope);
  EXPECT_THAT(dev(0).round().NotesVisibleIn({own, shared, manifest}, kScope),
              ::testing::ElementsAre(shared, manifest));
  EXPECT_THAT(dev(0).round().NotesVisibleIn({own, shared}, dev(0).vault->VaultId()),
              ::testing::ElementsAre(own, shared));
}

}  // namespace
}  // namespace tavry::syncround
