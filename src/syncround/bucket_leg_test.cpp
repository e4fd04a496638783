// The home bucket leg of a round: a kept link the node closed, a fresh link that fails, and an
// exchange that fails after some notes landed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/home_round.h"
#include "syncround/devices_test_util.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/bucketsync/memory_peer_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::BodyAt;
using reconcile::Inside;

constexpr char kBucket = 'B';

class BucketLeg : public testing::Devices {};

TEST_F(BucketLeg, AKeptLinkTheNodeClosedIsDialledAgainOnce) {
  Make(1);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("one.md", "one\n").ok());
  ASSERT_TRUE(Round(0).ok());
  const uint64_t dialled = node_->counters().Of(kBucket).connections;
  node_->DropLinks();
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("two.md", "two\n").ok());
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(node_->counters().Of(kBucket).connections, dialled + 1);
}

TEST_F(BucketLeg, AFreshLinkThatFailsIsTheLegsErrorAndIsNotTriedAgain) {
  devnode::Faults faults;
  faults.challenge_error = "devnode: no challenge today";
  Make(1, faults);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("one.md", "one\n").ok());
  base::Result<void> round = Round(0);
  ASSERT_FALSE(round.ok());
  // Without the node's challenge no write carries a proof.
  EXPECT_NE(round.error().Text().find("needs a proof"), std::string::npos) << round.error().Text();
  EXPECT_EQ(node_->counters().Of(kBucket).connections, 1u);
}

// The leg alone, as key changes ask for it: what A wrote reaches the bucket, and B's round.
TEST_F(BucketLeg, ABucketRoundNowExchangesWithoutTheOtherLegs) {
  Make(2);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("now.md", "now\n").ok());
  const uint64_t presence =
      node_->counters().Of('R').streams + node_->counters().Of('R').connections;
  ASSERT_TRUE(dev(0).vault->sync().home_round().Now().ok());
  EXPECT_EQ(node_->counters().Of('R').streams + node_->counters().Of('R').connections, presence);
  ASSERT_TRUE(Round(1).ok());
  EXPECT_EQ(BodyAt(*dev(1).vault, "now.md"), "now\n");
}

// The note pulled last cannot be had: what landed before is placed all the same.
TEST_F(BucketLeg, AnExchangeThatFailsAfterTwoNotesLandedPlacesBoth) {
  Make(2);
  reconcile::Coordinator& a = *dev(0).vault;
  reconcile::Coordinator& b = *dev(1).vault;
  for (const char* rel : {"one.md", "two.md", "three.md"}) {
    ASSERT_TRUE(a.edits().CreateNote(rel, std::string(rel) + " body\n").ok());
  }
  vsync::testing::MemoryBucket bucket;
  vsync::testing::MemoryPeer to_bucket(bucket);
  ASSERT_TRUE(vsync::BucketSync(Inside(a).docs()).SyncBlobs(to_bucket).ok());
  std::vector<vsync::NoteID> notes;
  for (const char* rel : {"one.md", "two.md", "three.md"}) {
    notes.push_back(*Inside(a).index().IDForPath(rel));
  }
  const vsync::NoteID last = *std::max_element(notes.begin(), notes.end());
  vsync::testing::MemoryPeer from_bucket(bucket);
  for (const auto& [key, bytes] : bucket.chunks) {
    if (key.note == last) from_bucket.lost.insert(key);
  }
  base::Result<void> leg = b.sync().home_round().Over(from_bucket);
  EXPECT_FALSE(leg.ok());
  int placed = 0;
  for (const char* rel : {"one.md", "two.md", "three.md"}) {
    if (*Inside(a).index().IDForPath(rel) == last) continue;
    EXPECT_EQ(BodyAt(b, rel), std::string(rel) + " body\n");
    ++placed;
  }
  EXPECT_EQ(placed, 2);
}

}  // namespace
}  // namespace tavry::syncround
