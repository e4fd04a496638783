// Whole-vault rounds between devices of one vault in this process, through the dev node over
// TLS with a private CA.
#include "syncround/vault_round.h"

#include <absl/cleanup/cleanup.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "notedoc/manifest/cast_test_util.h"
#include "notedoc/manifest/safeguards.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "syncround/devices_test_util.h"
#include "vsync/docstore/store_records.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

using reconcile::BodyAt;
using testing::Devices;
using testing::Eventually;

std::string Body(int i) { return "note " + std::to_string(i) + " of the round\n"; }
std::string Path(int i) { return "Round/n" + std::to_string(i) + ".md"; }

std::string OutcomeOf(VaultRound& round, const vsync::DeviceID& device) {
  for (const PeerReach& r : round.LastReach()) {
    if (r.device == device) return r.reached ? r.via : "unreached: " + r.detail;
  }
  return "none";
}

// A's notes reach B byte for byte in one round each; then each round is one digest request.
TEST_F(Devices, FiftyNotesReachTheOtherDeviceAndTheNextRoundIsOneFrame) {
  Make(2);
  // The commits' pokes and news would start rounds of their own among those counted.
  HoldPokeRounds(0);
  HoldPokeRounds(1);
  for (size_t d : {0u, 1u}) dev(d).vault->sync().SetNewsHook([](const auto&) {});
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(dev(0).vault->edits().CreateNote(Path(i), Body(i)).ok());
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  // A session the devices opened while A was still writing brings B news of some notes, and the
  // round that news starts may still be taking in the last of them when B's own round ends.
  int missing = -1;
  EXPECT_TRUE(Eventually([&] {
    for (missing = 0; missing < 50; ++missing) {
      if (BodyAt(*dev(1).vault, Path(missing)) != Body(missing)) return false;
    }
    return true;
  })) << "note "
      << missing << " never reached B";
  // B's round may have stored what it placed, and what either device wrote meanwhile may still be
  // on its way to the node: a round that meets it asks for those notes' keys too. Once all of it
  // is through, a converged bucket answers its digest, and the probe of its first segment finds
  // none.
  for (size_t d : {0u, 1u}) {
    uint64_t requests = 0, digests = 0;
    EXPECT_TRUE(Eventually([&] {
      const uint64_t before = node_->counters().BucketRequests();
      const uint64_t digests_before = node_->counters().BucketRequests("digest");
      if (!Round(d).ok()) return false;
      requests = node_->counters().BucketRequests() - before;
      digests = node_->counters().BucketRequests("digest") - digests_before;
      return requests == 2u && digests == 2u;
    })) << "device "
        << d << ": " << requests << " requests, " << digests << " digests in its last round";
  }
  // A converged round left the marks, which name this device's buckets: for its own user only.
  struct stat marks {};
  ASSERT_EQ(stat((dev(1).dir.hidden() + "/state/buckets.json").c_str(), &marks), 0);
  EXPECT_EQ(marks.st_mode & 0777, 0600u);
}

// One device already in session, one the round dials; with five others present the round
// never runs more than 4 peer tasks at once.
TEST_F(Devices, ThePeerLegHoldsALiveSessionAndDialsTheRest) {
  Make(7);
  for (size_t i = 0; i < 7; ++i) ASSERT_TRUE(Linked(i));
  const vsync::DeviceID b = dev(1).id(), c = dev(2).id();
  const vsync::VaultID home = dev(0).vault->VaultId();
  ASSERT_TRUE(Round(1).ok());  // B opens a session with every other device
  ASSERT_TRUE(Eventually([&] { return dev(0).round().sessions().Get(home, b) != nullptr; }));
  VaultRound& a = dev(0).round();
  // A dial of some device's start may still be on its way and open a session to C after C
  // closed its own: the round is asked again until it meets C without one.
  ASSERT_TRUE(Eventually([&] {
    dev(2).round().sessions().CloseAll();
    if (!Eventually([&] { return a.sessions().Get(home, c) == nullptr; })) return false;
    return Round(0).ok() && OutcomeOf(a, c) != kViaOpen;
  }));
  EXPECT_EQ(OutcomeOf(a, b), kViaOpen);
  EXPECT_EQ(OutcomeOf(a, c), kViaNode);
  EXPECT_EQ(a.LastReach().size(), 6u);
  EXPECT_EQ(a.PeerLinks().size(), 6u);
  EXPECT_GE(a.PeakPeerTasksForTesting(), 1);
  EXPECT_LE(a.PeakPeerTasksForTesting(), kPeerTasks);
  EXPECT_LE(dev(1).round().PeakPeerTasksForTesting(), kPeerTasks);
  EXPECT_GT(dev(0).round().DeviceLastSeen().count(b), 0u);
}

// A peer shown apart that a round then reaches through the node is apart no more.
TEST_F(Devices, ASessionOpenedThroughTheNodeClearsThePeersApartRecord) {
  manual_clocks_ = true;
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  const vsync::DeviceID b = dev(1).id();
  const vsync::VaultID home = dev(0).vault->VaultId();
  reconcile::SyncRounds& rounds = dev(0).vault->sync().rounds();
  rounds.state().NoteApart(reconcile::Apart{"B", 3, 4, false, false},
                           dev(0).clock->Now() - std::chrono::seconds(600), b);
  ASSERT_TRUE(rounds.SyncState().apart.has_value());
  VaultRound& a = dev(0).round();
  ASSERT_TRUE(Eventually([&] {
    dev(1).round().sessions().CloseAll();
    if (!Eventually([&] { return a.sessions().Get(home, b) == nullptr; })) return false;
    return Round(0).ok() && OutcomeOf(a, b) == kViaNode;
  }));
  const reconcile::SyncStateRecord s = rounds.SyncState();
  EXPECT_FALSE(s.apart.has_value()) << reconcile::SyncStateJson(s);
  EXPECT_NE(s.state, "offline") << reconcile::SyncStateJson(s);
}

// A node that opens no stream between devices: each present device is unreached with the
// reason, the round still succeeds, and one keyring recovery is tried, which adopts nothing.
TEST_F(Devices, DevicesTheNodeCannotReachAreExplainedAndOneRecoveryFollows) {
  devnode::Faults faults;
  faults.refuse_opens = true;
  Make(2, faults);
  ASSERT_TRUE(Linked(0) && Linked(1));
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(OutcomeOf(dev(0).round(), dev(1).id()),
            "unreached: " + ErrNoConnectionFromDevice.Text());
  EXPECT_EQ(dev(0).round().RecoveriesForTesting(), 1);
  EXPECT_EQ(dev(0).round().sessions().Count(), 0);
}

std::string DescribeSession(const SessionPtr& s) {
  if (!s) return "none";
  return "initiator " + vsync::ShortHex(s->Initiator()) + (s->Stats().live ? " live" : " ended");
}

// Both dial each other at once, again and again: each ends with the session the smaller id
// opened.
class DialledAtOnce : public Devices {
 protected:
  std::string Describe(size_t i, const vsync::DeviceID& peer) {
    VaultRound& r = dev(i).round();
    return DescribeSession(r.sessions().Get(dev(i).vault->VaultId(), peer)) + " of " +
           std::to_string(r.sessions().Count()) + ", last round: " + OutcomeOf(r, peer);
  }
};

TEST_F(DialledAtOnce, EachKeepsTheSessionTheSmallerIdOpened) {
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  const vsync::DeviceID a = dev(0).id(), b = dev(1).id();
  const vsync::DeviceID smaller = std::min(a, b);
  const vsync::VaultID home = dev(0).vault->VaultId();
  for (int i = 0; i < 20; ++i) {
    dev(0).round().sessions().CloseAll();
    dev(1).round().sessions().CloseAll();
    std::jthread one([&] { (void)Round(0); });
    std::jthread two([&] { (void)Round(1); });
    one.join();
    two.join();
    // When one round found the other's session already held, that one is the only session.
    ASSERT_TRUE(Eventually([&] {
      SessionPtr on_a = dev(0).round().sessions().Get(home, b);
      SessionPtr on_b = dev(1).round().sessions().Get(home, a);
      const bool both_dialled =
          OutcomeOf(dev(0).round(), b) == kViaNode && OutcomeOf(dev(1).round(), a) == kViaNode;
      return on_a && on_b && on_a->Initiator() == on_b->Initiator() &&
             (!both_dialled || on_a->Initiator() == smaller) && on_a->Stats().live &&
             on_b->Stats().live && dev(0).round().sessions().Count() == 1 &&
             dev(1).round().sessions().Count() == 1;
    })) << "pass "
        << i << ": " << Describe(0, b) << " / " << Describe(1, a);
  }
}

// A note written on A reaches B through the news of its push: B runs no round of its own. With
// the node's address set as "tls://host:port" the round dials its bare form, and the push after
// it still goes over the link the round left.
class NewsOfACommit : public Devices, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(AddressForms, NewsOfACommit, ::testing::Values(false, true));

TEST_P(NewsOfACommit, BringsTheNoteWithoutARound) {
  tls_scheme_ = GetParam();
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Eventually([&] {
    return dev(1).round().sessions().Get(dev(1).vault->VaultId(), dev(0).id()) != nullptr;
  }));
  const int64_t last_round = dev(1).vault->sync().rounds().state().LastWholeRound().second;
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("news.md", "told by news\n").ok());
  EXPECT_TRUE(Eventually([&] { return BodyAt(*dev(1).vault, "news.md") == "told by news\n"; }));
  EXPECT_EQ(dev(1).vault->sync().rounds().state().LastWholeRound().second, last_round);
}

// A's session with B ended; what A wrote meanwhile is named to B when B's session comes back, and
// B fetches it without a round. The end is kept in A's journal file, for this user only.
TEST_F(Devices, ADeviceWhoseSessionComesBackHearsWhatChangedMeanwhile) {
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  ASSERT_TRUE(Round(0).ok());
  const vsync::ScopeID home = dev(0).vault->VaultId();
  ASSERT_TRUE(
      Eventually([&] { return dev(1).round().sessions().Get(home, dev(0).id()) != nullptr; }));
  HoldPokeRounds(1);  // only news can bring the note in time
  // A dial of either device's start may still be on its way and open a session after A closed
  // its own: A closes again until B is left without one.
  ASSERT_TRUE(Eventually([&] {
    dev(0).round().sessions().CloseAll();
    return Eventually([&] { return dev(1).round().sessions().Count() == 0; });
  }));
  const std::string journal = dev(0).dir.hidden() + "/state/sessions.json";
  struct stat st {};
  ASSERT_TRUE(Eventually([&] { return stat(journal.c_str(), &st) == 0; }));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const int64_t last_round = dev(1).vault->sync().rounds().state().LastWholeRound().second;
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("away.md", "written while B was away\n").ok());
  dev(1).round().ConnectPeers();
  EXPECT_TRUE(
      Eventually([&] { return BodyAt(*dev(1).vault, "away.md") == "written while B was away\n"; }));
  EXPECT_EQ(dev(1).vault->sync().rounds().state().LastWholeRound().second, last_round);
}

// While every device the keyring lists holds a live session with A, A's round asks the node
// nothing about who is present; once one has none, it asks again.
TEST_F(Devices, ARoundAsksWhoIsPresentOnlyWhenSomeDeviceHasNoSession) {
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  ASSERT_TRUE(Round(0).ok());
  const vsync::ScopeID home = dev(0).vault->VaultId();
  ASSERT_TRUE(
      Eventually([&] { return dev(0).round().sessions().Get(home, dev(1).id()) != nullptr; }));
  auto asked = [&] {
    return node_->counters().Of('R').streams + node_->counters().Of('R').connections;
  };
  const uint64_t before = asked();
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(asked(), before);
  EXPECT_EQ(OutcomeOf(dev(0).round(), dev(1).id()), kViaOpen);
  dev(0).round().sessions().CloseAll();
  ASSERT_TRUE(Round(0).ok());
  EXPECT_GT(asked(), before);
}

// B ran its rounds and A wrote a note before the two ever had a session (the node opened no
// streams between devices then), so A's news of it found no one: B's first session with A names
// the note to B, and B fetches it without a round.
TEST_F(Devices, ADevicesFirstSessionHearsWhatChangedHereLately) {
  tcp_ = true;
  devnode::Faults faults;
  faults.refuse_opens = true;
  Make(2, faults);
  ASSERT_TRUE(Linked(0) && Linked(1));
  HoldPokeRounds(1);
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("early.md", "before any session\n").ok());
  ASSERT_TRUE(
      Eventually([&] { return !reconcile::Inside(*dev(0).vault).docs().unsent().HasUnsent(); }));
  const int64_t last_round = dev(1).vault->sync().rounds().state().LastWholeRound().second;
  node_.reset();
  StartNode();  // on its data, now opening streams
  ASSERT_TRUE(Eventually([&] { return node_->counters().Of('M').connections >= 2; }));
  ASSERT_TRUE(Linked(0) && Linked(1));
  const vsync::ScopeID home = dev(0).vault->VaultId();
  ASSERT_TRUE(Eventually([&] {
    dev(1).round().ConnectPeers();
    return dev(0).round().sessions().Get(home, dev(1).id()) != nullptr;
  }));
  EXPECT_TRUE(
      Eventually([&] { return BodyAt(*dev(1).vault, "early.md") == "before any session\n"; }));
  EXPECT_EQ(dev(1).vault->sync().rounds().state().LastWholeRound().second, last_round);
}

// The node opens no stream between devices: A's commit pokes B through it, and B's poke round
// brings the note.
TEST_F(Devices, ACommitPokesADeviceWithoutASessionThroughTheNode) {
  devnode::Faults faults;
  faults.refuse_opens = true;
  Make(2, faults);
  ASSERT_TRUE(Linked(0) && Linked(1));
  // A first round leaves A the idle link a push goes over.
  ASSERT_TRUE(Round(0).ok());
  EXPECT_TRUE(dev(0).round().AnyDeviceWithoutSession());
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("poked.md", "brought by a poke\n").ok());
  EXPECT_TRUE(
      Eventually([&] { return BodyAt(*dev(1).vault, "poked.md") == "brought by a poke\n"; }));
}

// A commit of a reserved document offers it for a snapshot: the folder registry, which each new
// folder commits, gets one as it goes, not only at the vault's next opening.
TEST_F(Devices, ACommittedReservedDocumentIsSnapshottedAsItGoes) {
  Make(1);
  vsync::NoteSnapshots& snapshots = reconcile::Inside(*dev(0).vault).docs().snapshots();
  ASSERT_FALSE(snapshots.ReadSnapshotPayload(vsync::kFolderRegistryID).ok());
  vsync::kSnapshotChangeThreshold = 2;
  absl::Cleanup restore = [] { vsync::kSnapshotChangeThreshold = 250; };
  for (const char* path : {"One/a.md", "Two/b.md", "Three/c.md"}) {
    ASSERT_TRUE(dev(0).vault->edits().CreateNote(path, "in a folder of its own\n").ok());
  }
  EXPECT_TRUE(
      Eventually([&] { return snapshots.ReadSnapshotPayload(vsync::kFolderRegistryID).ok(); }));
}

// The home membership document revokes B with an owner's signature; the keyring still lists B.
// The session their first links to the node gave them ends at A's next round.
TEST_F(Devices, ARevokedDeviceGetsNoSessionOnEitherSideAndIsNeverAskedForAKeyring) {
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  ASSERT_TRUE(Eventually([&] {
    return dev(0).round().sessions().Count() == 1 && dev(1).round().sessions().Count() == 1;
  }));
  notedoc::testing::Cast cast;
  notedoc::Doc revoking = cast.Manifest();
  notedoc::Device b_record = cast.DeviceOf(cast.writer, cast.writer.box);
  b_record.id = base::Hex(dev(1).id());
  ASSERT_TRUE(notedoc::PutDevice(revoking, b_record).ok());
  ASSERT_TRUE(
      notedoc::RevokeDeviceBy(revoking, b_record.id, cast.owner.id, 5000, 1, cast.owner.priv())
          .ok());
  revoking.Commit("scope.membership", 5000);
  for (size_t i : {0u, 1u}) {
    ASSERT_TRUE(dev(i)
                    .vault->records()
                    .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                      TAVRY_RETURN_IF_ERROR(doc.Merge(revoking));
                      return true;
                    })
                    .ok());
  }
  ASSERT_TRUE(dev(0).round().Revoked(dev(1).id()));
  reconcile::LogCapture log;
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(OutcomeOf(dev(0).round(), dev(1).id()), "none");
  EXPECT_EQ(dev(0).round().RecoveriesForTesting(), 1);
  EXPECT_EQ(log.Text().find("keyring recovery: device"), std::string::npos) << log.Text();
  // B still dials A; A closes what B opened.
  (void)Round(1);
  EXPECT_TRUE(Eventually([&] {
    return dev(0).round().sessions().Count() == 0 && dev(1).round().sessions().Count() == 0;
  }));
}

}  // namespace
}  // namespace tavry::syncround
