#include "crdt/opset/op_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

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

TEST(OpArena, FreedSlotsHoldNothingAndAreTakenFirst) {
  OpArena arena;
  for (uint32_t i = 0; i < 20; i++)
    arena.Add(Op{.id = {i + 1, 0}, .value = types::NewStr(std::string(40, 'v'))});
  arena.Free(3);
  arena.Free(17);
  EXPECT_TRUE(arena.IsFree(3) && arena.IsFree(17) && !arena.IsFree(4));
  EXPECT_EQ(arena.At(3)->id, OpId{});
  EXPECT_TRUE(arena.At(17)->value.IsNull());
  uint32_t a = arena.Add(Op{.id = {100, 0}}), b = arena.Add(Op{.id = {101, 0}});
  EXPECT_EQ(std::set<uint32_t>({a, b}), std::set<uint32_t>({3, 17}));
  EXPECT_EQ(arena.At(a)->id.counter + arena.At(b)->id.counter, 201u);
  EXPECT_TRUE(arena.FreeSlots().empty());
  EXPECT_EQ(arena.Add(Op{.id = {102, 0}}), 20u);
  EXPECT_EQ(arena.Size(), 21u);
}

// Chunks whose every slot is free give back their memory; their slots are never taken again, and
// the ops in other chunks stay where they are. Chunk 0 holds slots 0 to 7, chunks 1 to 7 the
// slots up to 2039, chunk 8 those from 2040 to 3063, and the last one, being filled, the rest.
TEST(OpArena, ChunksWhollyFreedAreGivenBack) {
  OpArena arena;
  for (uint32_t i = 0; i < 4000; i++) arena.Add(Op{.id = {i + 1, 0}});
  for (uint32_t i = 0; i < 3000; i++) {
    if (i != 5) arena.Free(i);
  }
  const Op* kept = arena.At(5);
  const Op* late = arena.At(3500);
  arena.ReleaseFreeChunks();
  EXPECT_EQ(arena.SlotOf(kept), 5u);
  EXPECT_EQ(arena.SlotOf(late), 3500u);
  EXPECT_EQ(kept->id, (OpId{6, 0}));
  EXPECT_TRUE(arena.IsFree(100) && arena.IsFree(2500) && !arena.IsFree(5));
  ASSERT_EQ(arena.FreeSlots().size(), 7u + 960u);
  for (uint32_t k = 0; k < 967; k++) {
    const uint32_t slot = arena.Add(Op{.id = {10'000 + k, 0}});
    EXPECT_TRUE(slot < 8 || (slot >= 2040 && slot < 3000)) << slot;
    EXPECT_EQ(arena.At(slot)->id, (OpId{10'000 + k, 0}));
    EXPECT_EQ(arena.SlotOf(arena.At(slot)), slot);
  }
  EXPECT_EQ(arena.Add(Op{.id = {20'000, 0}}), 4000u);
  // Nothing is left to give back but the chunks given back already.
  arena.ReleaseFreeChunks();
  EXPECT_EQ(arena.SlotOf(late), 3500u);
}

// The visible index against a plain model, through adds and removes in random order: keys in
// place and on the heap, a key that loses its first op, and lists long enough to be indexed.
TEST(OpTree, VisibleIndexKeepsEachKeysOpsThroughAddsAndRemoves) {
  const std::vector<std::string> keys = {"x", "", "a rather long key of thirty bytes", "y",
                                         std::string("n\0l", 3)};
  OpArena arena;
  std::vector<Op*> ops;
  for (uint32_t i = 0; i < 200; i++) {
    uint32_t slot = arena.Add(Op{.id = {i + 1, 0}, .key = Key::Map(keys[i % keys.size()])});
    ops.push_back(arena.At(slot));
  }
  OpTree tree(ObjId{}, 0);
  std::map<std::string, std::set<Op*>, std::less<>> model;
  auto held = [&](Op* op) {
    auto it = model.find(op->key.MapKey());
    return it != model.end() && it->second.count(op) != 0;
  };
  std::mt19937 rng(7);
  for (int step = 0; step < 4000; step++) {
    Op* op = ops[rng() % ops.size()];
    const std::string key(op->key.MapKey());
    if (held(op)) {
      tree.MarkNotVisible(op);
      if (model[key].erase(op), model[key].empty()) model.erase(key);
    } else if (rng() % 4 == 0) {
      tree.MarkNotVisible(op);  // not held: changes nothing
    } else {
      tree.MarkVisible(op);
      model[key].insert(op);
    }
  }
  ASSERT_EQ(tree.visible_by_key.size(), model.size());
  auto want = model.begin();
  for (const VisibleOps& got : tree.visible_by_key) {
    EXPECT_EQ(got.Key(), want->first);
    EXPECT_EQ(std::set<Op*>(got.begin(), got.end()), want->second) << want->first;
    ++want;
  }
}

}  // namespace
}  // namespace tavry::crdt::opset
