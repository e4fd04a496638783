/*
 * Checks the wording and subtraction of Cost on fixed values, then the counts that real loads
 * leave in a store, first from changes alone and then from a snapshot.
 */
#include "vsync/docstore/cost.h"

#include <gtest/gtest.h>

#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using namespace testing;  // NOLINT

TEST(Cost, StringIsEmptyWhenNothingWasCountedAndWholeOtherwise) {
  struct Case {
    Cost cost;
    std::string want;
  };
  // The last case uses a different result per field, 9-1=8 down to 5-5=0, so swapped fields would
  // show; a zero field is still printed when another is not.
  const std::vector<Case> cases = {
      {{}, ""},
      {{.replays = 1},
       ", cost 0 stat(s), 0 pack open(s), 0 snapshot read(s), 0 snapshot payload(s), 1 replay(s)"},
      {{1, 2, 3, 4, 5},
       ", cost 1 stat(s), 2 pack open(s), 3 snapshot read(s), 4 snapshot payload(s), 5 replay(s)"},
      {Cost{7, 7, 7, 7, 7}.Since({7, 7, 7, 7, 7}), ""},
      {Cost{9, 8, 7, 6, 5}.Since({1, 2, 3, 4, 5}),
       ", cost 8 stat(s), 6 pack open(s), 4 snapshot read(s), 2 snapshot payload(s), 0 replay(s)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cost.String(), c.want);
}

TEST(Cost, CountsWhatALoadReads) {
  Vault v;
  const NoteID note = NoteN(1);
  crdt::Doc doc = crdt::Doc::New();
  for (int i = 0; i < 3; ++i) Edit(doc, "k" + std::to_string(i), i);
  ASSERT_TRUE(v.store->Commit(doc, note).ok());
  v.Open();
  // Read after Open, so that the difference holds the cost of the load and not that of opening.
  Cost before = v.store->Cost();
  ASSERT_TRUE(v.store->Load(note).ok());
  Cost replayed = v.store->Cost().Since(before);
  EXPECT_EQ(replayed.replays, 3);
  EXPECT_EQ(replayed.snap_reads, 0);
  EXPECT_GE(replayed.pack_opens, 1);

  ASSERT_TRUE(v.store->snapshots().Snapshot(note).ok());
  v.Open();
  before = v.store->Cost();
  ASSERT_TRUE(v.store->Load(note).ok());
  Cost snapped = v.store->Cost().Since(before);
  // The snapshot covers all three changes, so the load decodes one payload and has nothing left to
  // replay.
  EXPECT_EQ(snapped.replays, 0);
  EXPECT_EQ(snapped.snap_reads, 1);
  EXPECT_EQ(snapped.snapshot_reads, 1);
}

}  // namespace
}  // namespace tavry::vsync
