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
using testing::Eventually;

constexpr char kBucket = 'B';

class BucketLeg : public testing::Devices {};

TEST_F(BucketLeg, AKeptLinkTheNodeClosedIsDialledAgainOnce) {
  tcp_ = true;
  Make(1);
  ASSERT_TRUE(Linked(0));
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("one.md", "one\n").ok());
  ASSERT_TRUE(Round(0).ok());
  ASSERT_TRUE(Eventually([&] { return !Inside(*dev(0).vault).docs().unsent().HasUnsent(); }));
  // The node goes and comes back on its data; with nothing unsent only the round uses the link.
  node_.reset();
  StartNode();
  ASSERT_TRUE(Eventually([&] { return node_->counters().Of('M').connections > 0; }));
  ASSERT_TRUE(Linked(0));
  ASSERT_TRUE(Round(0).ok());
  EXPECT_EQ(node_->counters().Of(kBucket).connections, 1u);
}

TEST_F(BucketLeg, AFreshLinkThatFailsIsTheLegsErrorAndIsNotTriedAgain) {
  devnode::Faults faults;
  faults.challenge_error = "devnode: no challenge today";
  Make(1, faults);
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("one.md", "one\n").ok());
  // The push that follows the link coming up dials first; the round takes its link, or a fresh
  // one when that push left none idle, and dials no further one after the failure.
  ASSERT_TRUE(Linked(0));
  ASSERT_TRUE(Eventually([&] { return node_->counters().Of(kBucket).connections >= 1; }));
  const uint64_t dialled = node_->counters().Of(kBucket).connections;
  base::Result<void> round = Round(0);
  ASSERT_FALSE(round.ok());
  // Without the node's challenge no write carries a proof.
  EXPECT_NE(round.error().Text().find("needs a proof"), std::string::npos) << round.error().Text();
  EXPECT_LE(node_->counters().Of(kBucket).connections, dialled + 1);
}

// The leg alone, as key changes ask for it: what A wrote reaches the bucket, and B's round.
TEST_F(BucketLeg, ABucketRoundNowExchangesWithoutTheOtherLegs) {
  Make(2);
  // The first link to the node asks who is present and dials them: done before the count.
  ASSERT_TRUE(Linked(0) && Linked(1));
  const vsync::ScopeID home = dev(0).vault->VaultId();
  ASSERT_TRUE(Eventually([&] {
    return dev(0).round().sessions().Get(home, dev(1).id()) != nullptr &&
           dev(1).round().sessions().Get(home, dev(0).id()) != nullptr;
  }));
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
