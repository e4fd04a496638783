// The quarantine's budget, order and generation.
#include "vsync/docstore/quarantine.h"

#include <gtest/gtest.h>

#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

using testing::HashN;
using testing::NoteN;

constexpr size_t kBudget = Quarantine::kDefaultBudget;

// The payload's length alone sets the chunk's size here, and `n` and `note` together make the key,
// so two calls with the same pair collide whatever their sizes.
HeldChunk Sized(int n, size_t bytes, int note = 1) {
  return {{NoteN(note), HashN(n)}, std::vector<uint8_t>(bytes, uint8_t(n)), std::nullopt, {}, ""};
}

std::vector<Hash32> Order(const Quarantine& q) {
  std::vector<Hash32> out;
  for (const HeldChunk& h : q.Snapshot()) out.push_back(h.key.hash);
  return out;
}

TEST(Quarantine, KeepsWithinItsBudgetOldestGoingFirst) {
  struct Case {
    const char* name;
    size_t arriving;
    bool taken;
    std::vector<Hash32> left;
    int64_t evicted;  // of note 1
  };
  // Held: chunks 1 (1 MiB), 2 (3 MiB) and 3 (4 MiB), filling the budget exactly.
  const std::vector<Case> cases = {
      {"one byte more evicts the oldest", 1, true, {HashN(2), HashN(3), HashN(9)}, 1},
      {"the whole budget evicts all else", kBudget, true, {HashN(9)}, 3},
      {"one byte over the budget is not held",
       kBudget + 1,
       false,
       {HashN(1), HashN(2), HashN(3)},
       1},
  };
  // Each case starts from a full quarantine, 1 + 3 + 4 MiB, so one more byte has to push out chunk
  // 1, leaving 7 MiB and one byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Quarantine q;
    ASSERT_TRUE(q.Put(Sized(1, 1 << 20)));
    ASSERT_TRUE(q.Put(Sized(2, 3 << 20)));
    ASSERT_TRUE(q.Put(Sized(3, 4 << 20)));
    ASSERT_EQ(q.bytes(), kBudget);
    EXPECT_FALSE(q.Evictions().has_value());
    const uint64_t gen = q.Gen();
    EXPECT_EQ(q.Put(Sized(9, c.arriving)), c.taken);
    EXPECT_EQ(Order(q), c.left);
    EXPECT_LE(q.bytes(), kBudget);
    ASSERT_TRUE(q.Evictions().has_value());
    // In the refused case nothing held has left: the count of 1 is the arriving chunk itself,
    // charged to its note.
    EXPECT_EQ(q.Evictions()->at(NoteN(1)), c.evicted);
    // The generation moves only for a chunk taken in; a refusal is counted as an eviction yet
    // leaves it alone.
    EXPECT_EQ(q.Gen() == gen, !c.taken);
  }
}

TEST(Quarantine, ARepeatedPutChangesNothingAndHeldChunksKeepTheirPlace) {
  Quarantine q;
  ASSERT_TRUE(q.Put(Sized(1, 10)));
  HeldChunk waiting = Sized(2, 10, 2);
  waiting.awaits = {HashN(1)};
  ASSERT_TRUE(q.Put(waiting));
  ASSERT_TRUE(q.Put(Sized(3, 10)));
  const uint64_t gen = q.Gen();

  // The key decides what is a repeat: 99 bytes under a held key are refused, and the total stays
  // at 3 x 10.
  EXPECT_FALSE(q.Put(Sized(2, 99, 2)));
  EXPECT_EQ(q.Gen(), gen);
  EXPECT_EQ(q.bytes(), 30u);

  // Swapping 10 bytes for 25 brings the total to 45 while the chunk's place, its waits and the
  // generation stay as they were.
  EXPECT_TRUE(q.Replace({NoteN(2), HashN(2)}, std::vector<uint8_t>(25, 7)));
  EXPECT_FALSE(q.Replace({NoteN(2), HashN(9)}, {}));
  HeldChunk refreshed = Sized(1, 10);
  refreshed.why = "tried again";
  EXPECT_TRUE(q.Refresh(refreshed));
  EXPECT_EQ(q.Gen(), gen);
  EXPECT_EQ(Order(q), (std::vector<Hash32>{HashN(1), HashN(2), HashN(3)}));
  EXPECT_EQ(q.bytes(), 45u);
  EXPECT_EQ(q.WaitsOf(ChunkKey{NoteN(2), HashN(2)}), Heads{HashN(1)});
  EXPECT_EQ(q.Reasons().front().why, "tried again");

  q.Remove({NoteN(2), HashN(2)});
  EXPECT_EQ(q.Gen(), gen + 1);
  q.Remove({NoteN(2), HashN(2)});
  EXPECT_EQ(q.Gen(), gen + 1);
  EXPECT_EQ(Order(q), (std::vector<Hash32>{HashN(1), HashN(3)}));
  EXPECT_EQ(q.bytes(), 20u);
  EXPECT_FALSE(q.Holding({NoteN(2), HashN(2)}));
  // The order of what was removed is not left behind to be evicted.
  ASSERT_TRUE(q.Put(Sized(4, kBudget - 10)));
  // With 20 bytes held, the new chunk is 10 over the budget, so dropping chunk 1 alone makes it
  // fit exactly.
  EXPECT_EQ(Order(q), (std::vector<Hash32>{HashN(3), HashN(4)}));
  EXPECT_FALSE(q.Evictions()->count(NoteN(2)));
}

}  // namespace
}  // namespace tavry::vsync
