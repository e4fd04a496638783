// A purge made on one device reaching the other through the dev node: the log applied, the note
// set aside there and dropped from its index, and neither device taking the note in again.
#include <gtest/gtest.h>

#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

class PurgeAcrossDevicesTest : public TwoVaults {
 protected:
  // A whole round of the device, what landed placed.
  void RoundAndApply(Coordinator& c) {
    vsync::RoundResult round = Round(c);
    ASSERT_TRUE(round.ok()) << round.error->Text();
    ASSERT_TRUE(c.incoming().ApplyChanged(round.landed).ok());
  }
};

TEST_F(PurgeAcrossDevicesTest, TheOtherDeviceSetsThePurgedNoteAsideAndKeepsItOut) {
  ASSERT_TRUE(a_->edits().CreateNote("Old plan.md", "the old plan\n").ok());
  ASSERT_TRUE(a_->edits().CreateNote("Current.md", "the current one\n").ok());
  const vsync::NoteID old = *Inside(*a_).index().IDForPath("Old plan.md");
  RoundAndApply(*a_);
  RoundAndApply(*b_);
  ASSERT_EQ(Inside(*b_).index().IDForPath("Old plan.md"), old);

  ASSERT_TRUE(a_->trash().NoteTrashed("Old plan.md").ok());
  ASSERT_TRUE(a_->trash().PurgeNote(old).ok());
  RoundAndApply(*a_);
  EXPECT_TRUE(Inside(*a_).docs().ChunkKeysOf(old)->empty()) << "the node's copy was taken in again";
  RoundAndApply(*b_);

  EXPECT_TRUE(b_->trash().IsPurged(old));
  EXPECT_FALSE(Inside(*b_).index().IDForPath("Old plan.md"));
  EXPECT_TRUE(Inside(*b_).docs().ChunkKeysOf(old)->empty());
  std::vector<Salvaged> aside = b_->salvage().SalvagedNotes();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].note, vsync::NoteHex(old));
  EXPECT_EQ(aside[0].why, "purged elsewhere");
  EXPECT_EQ(BodyAt(*b_, "Current.md"), "the current one\n");

  RoundAndApply(*b_);
  EXPECT_TRUE(Inside(*b_).docs().ChunkKeysOf(old)->empty()) << "fetched again after the purge";
}

}  // namespace
}  // namespace tavry::reconcile
