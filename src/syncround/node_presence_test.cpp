// Node presence: the link lost when the node goes, linked again when it comes back on its data,
// the changes committed meanwhile pushed and a round for what others did; a re-registration at
// once after a kick.
#include <gtest/gtest.h>

#include "reconcile/coordinator/notes/note_edits.h"
#include "syncround/devices_test_util.h"

namespace tavry::syncround {
namespace {

using reconcile::Inside;
using testing::Eventually;

class NodePresence : public testing::Devices {
 protected:
  std::string State() { return dev(0).vault->sync().rounds().SyncState().state; }
};

TEST_F(NodePresence, ALostNodeShowsOfflineAndItsReturnTakesWhatWasCommittedMeanwhile) {
  tcp_ = true;
  Make(1);
  ASSERT_TRUE(Linked(0));
  ASSERT_TRUE(Round(0).ok());
  const int64_t last_round = dev(0).vault->sync().rounds().state().LastWholeRound().second;
  node_.reset();
  ASSERT_TRUE(Eventually([&] { return !dev(0).round().NodeLinked(); }));
  EXPECT_FALSE(dev(0).vault->sync().rounds().SyncState().connected);
  // Shown as syncing for the first 15 s, then offline.
  ASSERT_TRUE(Eventually([&] { return State() == "offline"; }));
  ASSERT_TRUE(dev(0).vault->edits().CreateNote("meanwhile.md", "written offline\n").ok());
  ASSERT_TRUE(Eventually([&] { return Inside(*dev(0).vault).docs().unsent().HasUnsent(); }));

  StartNode();
  ASSERT_TRUE(Linked(0));
  EXPECT_TRUE(Eventually([&] { return !Inside(*dev(0).vault).docs().unsent().HasUnsent(); }));
  EXPECT_TRUE(dev(0).vault->sync().rounds().SyncState().connected);
  // What the other devices did meanwhile is fetched by a round of its own.
  EXPECT_TRUE(Eventually(
      [&] { return dev(0).vault->sync().rounds().state().LastWholeRound().second > last_round; }));
}

// The node drops every link at once: presence registers again on a new one.
TEST_F(NodePresence, LinksDroppedByTheNodeAreMadeAgain) {
  Make(1);
  ASSERT_TRUE(Linked(0));
  const uint64_t links = node_->counters().Of('M').connections;
  node_->DropLinks();
  ASSERT_TRUE(Eventually([&] { return node_->counters().Of('M').connections > links; }));
  EXPECT_TRUE(Linked(0));
}

// The names taken off the node's link come back with the kick, long before the 240 s renewal.
TEST_F(NodePresence, AReRegistrationKicksTheTaskToRegisterAgain) {
  Make(2);
  ASSERT_TRUE(Linked(0) && Linked(1));
  ASSERT_TRUE(Round(1).ok());
  const vsync::VaultID home = dev(1).vault->VaultId();
  ASSERT_NE(dev(1).round().sessions().Get(home, dev(0).id()), nullptr);
  dev(0).round().ReregisterAtTheNode();
  EXPECT_EQ(dev(0).round().sessions().Count(), 0);
  ASSERT_TRUE(Eventually([&] { return dev(1).round().sessions().Count() == 0; }));
  // B reaches A again only once A registered afresh.
  ASSERT_TRUE(Eventually([&] {
    return Round(1).ok() && dev(1).round().sessions().Get(home, dev(0).id()) != nullptr;
  }));
  EXPECT_TRUE(dev(0).round().NodeLinked());
}

}  // namespace
}  // namespace tavry::syncround
