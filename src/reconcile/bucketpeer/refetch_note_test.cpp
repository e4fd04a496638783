// A note set aside to be fetched again comes back whole in the next round with the node.
#include <gtest/gtest.h>

#include <algorithm>

#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

// Pushes a note to the node, empties its chunks from the local store with RefetchNote, then runs a
// second round on the same device, which must restore the same chunk keys and leave the same text.
TEST_F(TwoVaults, ANoteSetAsideToBeFetchedAgainComesBackInTheNextRound) {
  ASSERT_TRUE(a_->edits().CreateNote("again.md", "whole\n").ok());
  const vsync::NoteID id = *Inside(*a_).index().IDForPath("again.md");
  vsync::RoundResult pushed = Round(*a_);
  ASSERT_TRUE(pushed.ok()) << pushed.error->Text();
  const std::vector<vsync::ChunkKey> before = *Inside(*a_).docs().ChunkKeysOf(id);
  // Otherwise two empty lists would pass the comparison at the end.
  ASSERT_FALSE(before.empty());

  vsync::DocStore& docs = Inside(*a_).docs();
  ASSERT_TRUE(docs.judging().RefetchNote(id, a_dir_.hidden() + "/salvage/refetch").ok());
  // With nothing left here, the keys found later must have come with the second round.
  ASSERT_TRUE(docs.ChunkKeysOf(id)->empty());

  vsync::RoundResult fetched = Round(*a_);
  ASSERT_TRUE(fetched.ok()) << fetched.error->Text();
  std::vector<vsync::ChunkKey> after = *docs.ChunkKeysOf(id);
  // Both lists are sorted because chunks may return in another order.
  std::sort(after.begin(), after.end());
  std::vector<vsync::ChunkKey> want = before;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(after, want);
  EXPECT_EQ(BodyAt(*a_, "again.md"), "whole\n");
}

}  // namespace
}  // namespace tavry::reconcile
