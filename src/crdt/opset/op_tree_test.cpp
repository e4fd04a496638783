#include "crdt/opset/op_tree.h"

#include <gtest/gtest.h>

namespace tavry::crdt::opset {
namespace {

TEST(OpArena, SlotsNameTheirOpsAcrossChunksOfEverySize) {
  OpArena arena;
  constexpr uint32_t kOps = 5000;  // chunks of 8 to 1024 ops, then several of 1024
  std::vector<const Op*> stored;
  for (uint32_t i = 0; i < kOps; i++) {
    ASSERT_EQ(arena.Add(Op{.id = {i + 1, 0}}), i);
    stored.push_back(arena.At(i));
  }
  ASSERT_EQ(arena.Size(), kOps);
  for (uint32_t i = 0; i < kOps; i++) {
    ASSERT_EQ(arena.At(i), stored[i]) << i;  // never moved
    ASSERT_EQ(arena.At(i)->id, (OpId{i + 1, 0})) << i;
    ASSERT_EQ(arena.SlotOf(stored[i]), i) << i;
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
