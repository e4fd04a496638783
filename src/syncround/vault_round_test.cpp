// Whole-vault rounds between devices of one vault in this process, through the dev node over
// TLS with a private CA.
#include "syncround/vault_round.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "reconcile/coordinator/notes/note_edits.h"
#include "syncround/devices_test_util.h"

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
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(dev(0).vault->edits().CreateNote(Path(i), Body(i)).ok());
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(BodyAt(*dev(1).vault, Path(i)), Body(i)) << i;
  // B's round may have stored what it placed; a further round on each settles that.
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Round(1).ok());
  for (size_t d : {0u, 1u}) {
    const uint64_t before = node_->counters().BucketRequests();
    ASSERT_TRUE(Round(d).ok());
    EXPECT_EQ(node_->counters().BucketRequests() - before, 1u) << "device " << d;
  }
}

// One device already in session, one the round dials, one the node lists but lost.
TEST_F(Devices, ThePeerLegHoldsDialsAndExplainsWhoItDidNotReach) {
  Make(4);
  for (size_t i = 0; i < 4; ++i) ASSERT_TRUE(Linked(i));
  ASSERT_TRUE(Round(1).ok());  // B opens a session with A (and the others)
  const vsync::DeviceID b = dev(1).id(), c = dev(2).id(), d = dev(3).id();
  ASSERT_TRUE(Eventually([&] {
    return dev(0).round().sessions().Get(dev(0).vault->VaultId(), b) != nullptr;
  }));
  // D's names leave the node's link; the node still lists it present.
  dev(3).vault.reset();
  ASSERT_TRUE(dev(2).vault->sync().rounds().seams().close_sessions.IsSet());
  dev(2).round().sessions().CloseAll();
  dev(0).round().sessions().CloseAll();
  ASSERT_TRUE(Round(1).ok());  // B again with A: held or dialled anew, A has it now
  ASSERT_TRUE(Eventually([&] {
    return dev(0).round().sessions().Get(dev(0).vault->VaultId(), b) != nullptr;
  }));
  ASSERT_TRUE(Round(0).ok());
  VaultRound& a = dev(0).round();
  EXPECT_EQ(OutcomeOf(a, b), kViaOpen);
  EXPECT_EQ(OutcomeOf(a, c), kViaNode);
  EXPECT_EQ(OutcomeOf(a, d), "unreached: " + ErrNoConnectionFromDevice.Text());
  EXPECT_EQ(a.PeerLinks().size(), 2u);
  EXPECT_LE(a.PeakPeerTasksForTesting(), kPeerTasks);
}

// Both dial each other at once, again and again: each ends with the session the smaller id
// opened.
TEST_F(Devices, TwoDevicesDiallingAtOnceKeepTheSmallerIdsSession) {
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
    ASSERT_TRUE(Eventually([&] {
      SessionPtr on_a = dev(0).round().sessions().Get(home, b);
      SessionPtr on_b = dev(1).round().sessions().Get(home, a);
      return on_a && on_b && on_a->Initiator() == smaller && on_b->Initiator() == smaller &&
             on_a->Stats().live && on_b->Stats().live &&
             dev(0).round().sessions().Count() == 1 && dev(1).round().sessions().Count() == 1;
    })) << "pass " << i;
  }
}

}  // namespace
}  // namespace tavry::syncround
