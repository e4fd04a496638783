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

}  // namespace
}  // namespace tavry::crdt::columnar
