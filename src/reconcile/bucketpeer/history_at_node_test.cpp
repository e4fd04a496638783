// History kept at the node: thinned on one device against the home bucket and fetched back when
// asked for, and the holes of a note's history fetched by the other device.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "reconcile/bucketpeer/two_vaults_test_util.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace tavry::reconcile {
namespace {

using testing::TwoVaults;

class HistoryAtNodeTest : public TwoVaults {
 protected:
  // A note on A written in two commits, both pushed; the keys of the second.
  std::vector<vsync::ChunkKey> WriteTwice(const std::string& rel) {
    EXPECT_TRUE(a_->edits().CreateNote(rel, "one\n").ok());
    id_ = *Inside(*a_).index().IDForPath(rel);
    const std::vector<vsync::ChunkKey> first = *Inside(*a_).docs().ChunkKeysOf(id_);
    EXPECT_TRUE(a_->edits().SetNoteBody(rel, "one\ntwo\n").ok());
    std::vector<vsync::ChunkKey> second;
    // Held in a local: a range over the Result's value would outlive it.
    const std::vector<vsync::ChunkKey> now = *Inside(*a_).docs().ChunkKeysOf(id_);
    for (const vsync::ChunkKey& k : now) {
      if (std::find(first.begin(), first.end(), k) == first.end()) second.push_back(k);
    }
    vsync::RoundResult pushed = Round(*a_);

    EXPECT_TRUE(pushed.ok()) << pushed.error->Text();
    return second;
  }
  vsync::NoteID id_{};
};

TEST_F(HistoryAtNodeTest, ThinnedOnTurningItOnAndFetchedBackWhenAsked) {
  const std::vector<vsync::ChunkKey> second = WriteTwice("old.md");
  const size_t versions = a_->history().HistoryByID(id_)->size();
  NoteRecord rec = *Inside(*a_).states().Get(id_);
  rec.updated_at = 1;  // long before any window
  Inside(*a_).states().Set(id_, rec);

  ASSERT_TRUE(a_->history().SetHistoryPolicy(true, 0).ok());  // starts a pass of its own
  ASSERT_TRUE(Eventually([&] { return a_->history().HistoryIsElsewhere(id_); }));
  // Only the note's record of what it named, stated before its past went, is held here.
  const std::vector<vsync::ChunkKey> held = *Inside(*a_).docs().ChunkKeysOf(id_);
  EXPECT_LE(held.size(), 1u);
  for (const vsync::ChunkKey& k : held) {
    EXPECT_EQ(std::find(second.begin(), second.end(), k), second.end());
  }
  EXPECT_EQ(BodyAt(*a_, "old.md"), "one\ntwo\n");

  ASSERT_TRUE(a_->history().FetchHistory(id_).ok());
  EXPECT_FALSE(a_->history().HistoryIsElsewhere(id_));
  EXPECT_EQ(a_->history().HistoryByID(id_)->size(), versions);
  EXPECT_EQ(BodyAt(*a_, "old.md"), "one\ntwo\n");

  // A note that was never thinned needs no node at all; a thinned one does.
  ASSERT_TRUE(a_->edits().CreateNote("new.md", "x\n").ok());
  a_->sync().cloud().SetCloudURL("");
  EXPECT_TRUE(a_->history().FetchHistory(*Inside(*a_).index().IDForPath("new.md")).ok());
}

TEST_F(HistoryAtNodeTest, TheOtherDeviceFetchesTheChangesItsCopyBuildsOn) {
  const std::vector<vsync::ChunkKey> second = WriteTwice("n.md");
  for (const vsync::ChunkKey& k : second) {
    ASSERT_TRUE(Inside(*b_).docs().ingest().Ingest(*Inside(*a_).docs().ChunkBytes(k), k).ok());
  }
  const std::vector<vsync::Hash32> holes = Inside(*b_).docs().thinning().HistoryHoles(id_);
  ASSERT_FALSE(holes.empty());

  b_->sync().cloud().SetCloudURL("");
  auto unreachable = b_->history().FetchHoles(id_);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(base::Is(unreachable.error(), ErrHistoryAtNode));

  b_->sync().cloud().SetCloudURL(Node());
  auto fetched = b_->history().FetchHoles(id_);
  ASSERT_TRUE(fetched.ok()) << fetched.error().Text();
  EXPECT_EQ(*fetched, int(holes.size()));
  EXPECT_TRUE(Inside(*b_).docs().thinning().HistoryHoles(id_).empty());
  EXPECT_EQ(*Inside(*a_).docs().ChunkKeysOf(id_), *Inside(*b_).docs().ChunkKeysOf(id_));
  // Nothing left to fetch: no change landed, and nothing else to say.
  auto again = b_->history().FetchHoles(id_);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(base::Is(again.error(), ErrHistoryAtNode));
}

}  // namespace
}  // namespace tavry::reconcile
