#include "crdt/columnar/change_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavry::crdt::columnar {
namespace {

using testing::ElementsAreArray;

// Rows read back as added, whatever their dependencies (none, one held inline, several) and
// messages (none, repeated, new) are, and in whatever mix.
TEST(ChangeRows, RowsReadBackAsAdded) {
  struct Want {
    uint32_t actor;
    uint64_t seq;
    int64_t time;
    std::string message;
    std::vector<uint32_t> deps;
  };
  const std::vector<Want> wants = {
      {0, 1, -5, "", {}},
      {0, 2, 0, "first", {0}},
      {1, uint64_t{1} << 40, 7, "first", {1}},
      {1, 2, 8, "", {0, 1, 2}},
      {0, 3, 9, "again", {3}},
      {2, 1, INT64_MIN, "first", {}},
      {2, 2, INT64_MAX, "", {5, 4}},
  };
  ChangeRows rows;
  rows.Reserve(2);
  for (const Want& w : wants) {
    rows.Add({.actor_idx = w.actor,
              .seq = w.seq,
              .max_op = w.seq * 3,
              .time = w.time,
              .message = w.message,
              .deps = w.deps});
  }
  rows.ShrinkToFit();
  rows.SetActor(6, 9);
  ASSERT_EQ(rows.size(), wants.size());
  size_t i = 0;
  for (const ChangeRow& row : rows) {
    const Want& w = wants[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(row.actor_idx, i == 6 ? 9u : w.actor);
    EXPECT_EQ(row.seq, w.seq);
    EXPECT_EQ(row.max_op, w.seq * 3);
    EXPECT_EQ(row.time, w.time);
    EXPECT_EQ(row.message, w.message);
    EXPECT_THAT(row.deps, ElementsAreArray(w.deps));
    i++;
  }
  EXPECT_EQ(i, wants.size());
}

// A row is held whole in its 24 bytes only while its numbers fit; each one past that, alone,
// moves the row to the side table, which must give back exactly what was added.
TEST(ChangeRows, NumbersPastTheNarrowRowReadBackAsAdded) {
  constexpr uint64_t k32 = uint64_t{1} << 32;
  const ChangeRow wants[] = {
      {.actor_idx = 1, .seq = 1, .max_op = 2, .time = 3},
      {.actor_idx = 1, .seq = UINT32_MAX, .max_op = UINT32_MAX, .time = -1},
      {.actor_idx = 2, .seq = 0, .max_op = 5, .time = 4},
      {.actor_idx = 3, .seq = k32, .max_op = 5, .time = 5},
      {.actor_idx = 4, .seq = 7, .max_op = k32, .time = 6},
      {.actor_idx = UINT32_MAX, .seq = 8, .max_op = UINT64_MAX, .time = INT64_MIN},
  };
  ChangeRows rows;
  const uint32_t dep = 0;
  for (ChangeRow w : wants) {
    w.deps = std::span<const uint32_t>(&dep, 1);
    rows.Add(w);
  }
  ASSERT_EQ(rows.size(), std::size(wants));
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(i);
    ChangeRow row = rows[i];
    EXPECT_EQ(row.actor_idx, wants[i].actor_idx);
    EXPECT_EQ(rows.ActorOf(i), wants[i].actor_idx);
    EXPECT_EQ(row.seq, wants[i].seq);
    EXPECT_EQ(rows.SeqOf(i), wants[i].seq);
    EXPECT_EQ(row.max_op, wants[i].max_op);
    EXPECT_EQ(row.time, wants[i].time);
    EXPECT_EQ(row.message, "");
    EXPECT_THAT(row.deps, ElementsAreArray({0u}));
  }
}

}  // namespace
}  // namespace tavry::crdt::columnar
