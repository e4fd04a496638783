#include "vsync/docstore/unsent_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/log.h"

namespace tavry::vsync {
namespace {

// Key `i` of note `i`, so that each key names its own note.
ChunkKey KeyOf(int i) {
  ChunkKey k;
  k.note[0] = uint8_t(i >> 16);
  k.note[1] = uint8_t(i >> 8);
  k.note[2] = uint8_t(i);
  k.hash[31] = 1;
  return k;
}

std::vector<ChunkKey> Keys(int from, int to) {
  std::vector<ChunkKey> out;
  for (int i = from; i < to; ++i) out.push_back(KeyOf(i));
  return out;
}

TEST(UnsentSet, OverflowMarksTheNotesThatDidNotFit) {
  struct Case {
    std::string name;
    int cap;
    std::vector<std::vector<ChunkKey>> calls;
    size_t held;
    std::map<int, uint64_t> marked;  // key index (its note) -> overflow number
    int started;                     // overflow functions run
  };
  const std::vector<Case> cases = {
      {"8,193 new keys in one call", 8192, {Keys(0, 8193)}, 8192, {{8192, 1}}, 1},
      {"cap 0 means 8,192", 0, {Keys(0, 8193)}, 8192, {{8192, 1}}, 1},
      {"a negative cap means 8,192", -5, {Keys(0, 8192)}, 8192, {}, 0},
      {"each overflowing call has its number",
       2,
       {Keys(0, 3), Keys(3, 5)},
       2,
       {{2, 1}, {3, 2}, {4, 2}},
       2},
      {"a key already held does not overflow", 2, {Keys(0, 2), Keys(1, 2), Keys(0, 1)}, 2, {}, 0},
      {"an empty call does nothing", 1, {{}}, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> started{0};  // outlives the set, whose tasks write it
    uint64_t mark = 0;
    std::set<NoteID> notes;
    size_t held = 0;
    {
      UnsentSet set;
      set.SetCap(c.cap);
      set.OnOverflow([&] { ++started; });
      for (const auto& keys : c.calls) set.Record(keys);
      held = set.Keys().size();
      mark = set.OverflowMark();
      notes = set.Notes();
      EXPECT_EQ(set.Overflowed(), !c.marked.empty());
      EXPECT_EQ(set.Empty(), held == 0 && c.marked.empty());
      // Each mark goes at the first ClearOverflow that reaches its number.
      for (uint64_t n = 1; n <= mark; ++n) {
        EXPECT_TRUE(set.ClearOverflow(n)) << n;
        for (auto [i, seq] : c.marked) {
          EXPECT_EQ(set.Notes().count(KeyOf(i).note) > 0, seq > n || (i < int(held))) << i;
        }
      }
      EXPECT_FALSE(set.Overflowed());
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(started.load(), c.started);
    EXPECT_EQ(mark, c.marked.empty() ? 0 : c.marked.rbegin()->second);
    for (auto [i, seq] : c.marked) EXPECT_TRUE(notes.count(KeyOf(i).note)) << i;
    EXPECT_EQ(notes.size(), held + c.marked.size());
  }
}

TEST(UnsentSet, AnOverflowAfterTheRoundBeganOutlivesTheRoundsClear) {
  UnsentSet set;
  set.SetCap(1);
  set.Record(Keys(0, 2));  // key 1's note overflows: mark 1
  const uint64_t before_round = set.OverflowMark();
  EXPECT_TRUE(set.Holds(KeyOf(0).note));  // by its key
  EXPECT_TRUE(set.Holds(KeyOf(1).note));  // by its mark
  EXPECT_FALSE(set.Holds(KeyOf(5).note));
  const std::vector<ChunkKey> carried = set.Keys();
  set.Record(Keys(2, 3));  // during the round: mark 2
  // The round carried what it saw: its keys and the marks up to its start.
  set.Sent(carried);
  EXPECT_TRUE(set.ClearOverflow(before_round));
  EXPECT_FALSE(set.ClearOverflow(before_round));
  EXPECT_TRUE(set.Overflowed());
  EXPECT_EQ(set.Notes(), (std::set<NoteID>{KeyOf(2).note}));
  EXPECT_FALSE(set.Holds(KeyOf(0).note));
  EXPECT_FALSE(set.Holds(KeyOf(1).note));
  EXPECT_TRUE(set.Holds(KeyOf(2).note));
  EXPECT_FALSE(set.Empty());
  // With room again, new keys are held.
  set.Record(Keys(3, 4));
  EXPECT_EQ(set.Keys(), Keys(3, 4));
}

TEST(UnsendableSet, RecordsAndLogsAKeyOnceAndLeavesChunksWithinTheLimit) {
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view l) { lines.emplace_back(l); });
  UnsendableSet set;
  const int64_t limit = 67108864;
  EXPECT_FALSE(set.TooBig(limit, limit, KeyOf(1)));
  EXPECT_FALSE(set.Known(KeyOf(1)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(set.TooBig(limit + 1 + i, limit, KeyOf(2)));
  base::SetLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("vsync: not pushing chunk 00000000 of note 00000200: 67108865 bytes, "
                          "past the 67108864 this node can be sent"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(set.Known(KeyOf(2)));
  EXPECT_EQ(set.Copy(), (std::map<ChunkKey, int64_t>{{KeyOf(2), limit + 3}}));
}

}  // namespace
}  // namespace tavry::vsync
