// Changes carried through the node between devices of one vault in this process: what a carry
// holds, what a receiver takes in, and a commit on A landing on B, whose presence is on the note,
// before any push or news could bring it.
#include "syncround/carried_changes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/coordinator/sync/session_store.h"
#include "syncround/presence_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::syncround {
namespace {

using reconcile::BodyAt;
using std::chrono::milliseconds;
using testing::Eventually;
using testing::PresenceTest;

// Letters that no compressor shrinks much below their count.
std::string Noise(size_t n) {
  std::mt19937 gen(7);
  std::string out;
  for (size_t k = 0; k < n; ++k) out.push_back(static_cast<char>('!' + gen() % 90));
  return out;
}

using CarryTest = PresenceTest;

vsync::Heads HavesOf(reconcile::Coordinator& vault, const vsync::NoteID& note) {
  return *vault.sync().session_store().Haves(note);
}

bool Everything(const vsync::NoteID&) { return true; }

// What A's carries hold: nothing the first time a note is considered, then what followed the
// heads remembered then; a note past the budget is left out with its heads kept.
TEST_F(CarryTest, ACarryHoldsWhatFollowedTheRememberedHeadsWithinTheBudget) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  reconcile::Coordinator& a = *dev(0).vault;
  CarriedChanges& carries = dev(0).round().carries();
  const vsync::NoteID note = Note();
  EXPECT_TRUE(carries.CarryFor({note}, Everything).empty());
  const vsync::Heads first = HavesOf(a, note);
  EXPECT_EQ(carries.CarriedHeads(note), first);
  EXPECT_TRUE(carries.CarryFor({note}, Everything).empty());  // nothing new since

  ASSERT_TRUE(a.edits().SetNoteBody("Plan.md", "second words\n").ok());
  std::vector<CarriedNote> carried = carries.CarryFor({note}, Everything);
  ASSERT_EQ(carried.size(), 1u);
  EXPECT_EQ(carried[0].base, first);
  ASSERT_FALSE(carried[0].keys.empty());
  EXPECT_EQ(carried[0].keys.size(), carried[0].chunks.size());
  EXPECT_EQ(carries.CarriedHeads(note), HavesOf(a, note));
  EXPECT_EQ(dev(1).round().carries().AbsorbCarried(carried), std::vector<vsync::NoteID>{note});
  EXPECT_TRUE(dev(1).vault->sync().session_store().HoldsAll(HavesOf(a, note), note));

  const vsync::Heads before_big = HavesOf(a, note);
  ASSERT_TRUE(a.edits().SetNoteBody("Plan.md", Noise(kCarryBudget + 4096)).ok());
  EXPECT_TRUE(carries.CarryFor({note}, Everything).empty());
  EXPECT_EQ(carries.CarriedHeads(note), before_big);
  ASSERT_TRUE(a.edits().SetNoteBody("Plan.md", "small again\n").ok());
  EXPECT_TRUE(carries.CarryFor({note}, Everything).empty());
  EXPECT_EQ(carries.CarriedHeads(note), before_big);
}

// What B takes in of a payload: not a note whose base it lacks, nor one whose keys and chunks do
// not pair up or name another note; the others land.
TEST_F(CarryTest, AReceiverTakesInOnlyNotesItCanPlace) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  reconcile::Coordinator& a = *dev(0).vault;
  CarriedChanges& carries = dev(0).round().carries();
  const vsync::NoteID shared = Note();
  ASSERT_TRUE(a.edits().CreateNote("Only A.md", "# Only A\n").ok());
  const vsync::NoteID only_a = *NoteAt(0, "Only A.md");
  EXPECT_TRUE(carries.CarryFor({shared, only_a}, Everything).empty());
  ASSERT_TRUE(a.edits().SetNoteBody("Plan.md", "shared, edited\n").ok());
  ASSERT_TRUE(a.edits().SetNoteBody("Only A.md", "only A, edited\n").ok());
  std::vector<CarriedNote> carried = carries.CarryFor({only_a, shared}, Everything);
  ASSERT_EQ(carried.size(), 2u);

  CarriedChanges& b = dev(1).round().carries();
  reconcile::SessionStore& b_store = dev(1).vault->sync().session_store();
  CarriedNote unpaired = carried[1];
  unpaired.chunks.pop_back();
  CarriedNote elsewhere = carried[1];
  std::copy(only_a.begin(), only_a.end(), elsewhere.keys[0].note.begin());
  EXPECT_TRUE(b.AbsorbCarried({unpaired, elsewhere}).empty());
  EXPECT_FALSE(b_store.HoldsAll(HavesOf(a, shared), shared));

  EXPECT_EQ(b.AbsorbCarried(carried), std::vector<vsync::NoteID>{shared});
  EXPECT_TRUE(b_store.HoldsAll(HavesOf(a, shared), shared));
  EXPECT_FALSE(b_store.HoldsAll(HavesOf(a, only_a), only_a));
}

// B is on the note; A's second commit reaches B through a carry, within the news pacing and before
// A's next push may run.
TEST_F(CarryTest, ACommitReachesThePeerOnTheNoteThroughTheNode) {
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  Presence(1).ReportPresence(Note(), 0, 0, "");
  Step(1, milliseconds(150));
  ASSERT_TRUE(Heard(0, 1));
  reconcile::Coordinator& a = *dev(0).vault;
  // The first commit's carry only remembers its heads; its push and news bring it to B.
  ASSERT_TRUE(a.edits().SetNoteBody("Plan.md", "one\n").ok());
  for (int k = 0; k < 8; ++k) Step(0, milliseconds(150));
  ASSERT_TRUE(Eventually([&] { return BodyAt(*dev(1).vault, "Plan.md") == "one\n"; }));
  ASSERT_TRUE(dev(0).round().carries().CarriedHeads(Note()).has_value());
  // The next push waits for A's clock to pass a second since the last; the carry goes at once.
  ASSERT_TRUE(a.edits().SetNoteBody("Plan.md", "one\ntwo\n").ok());
  EXPECT_TRUE(Eventually([&] { return BodyAt(*dev(1).vault, "Plan.md") == "one\ntwo\n"; }));
  EXPECT_TRUE(dev(1).round().retries().CarryLandedRecently(
      Note(), dev(1).vault->sync().clock().UnixMillis()));
}

}  // namespace
}  // namespace tavry::syncround
