// The span tree against a plain vector of slabs: bulk loading at the sizes where its levels fill
// up, in-order walks that start anywhere, item lookups, and edits of a loaded tree.
#include "crdt/colstore/span_tree.h"

#include <gtest/gtest.h>

#include <random>

namespace tavry::crdt::colstore {
namespace {

// Slab i holds (i % 5) items, so that some slabs are empty, and weighs i.
Slab numbered(int64_t i) { return MakeSlab(ByteView(), i % 5, Acc(static_cast<uint64_t>(i)), 0); }

std::vector<int64_t> idsOf(const std::vector<Slab>& slabs) {
  std::vector<int64_t> ids;
  for (const Slab& s : slabs) ids.push_back(static_cast<int64_t>(s.Acc().Val()));
  return ids;
}

// Every read of `tree` agrees with `want`, the ids of its slabs in order.
void checkAgainst(const SpanTree& tree, const std::vector<int64_t>& want) {
  ASSERT_EQ(tree.CheckInvariants(), "");
  ASSERT_EQ(tree.Len(), static_cast<int64_t>(want.size()));
  ASSERT_EQ(idsOf(tree.ToSlice()), want);
  int64_t items = 0;
  for (size_t i = 0; i < want.size(); i++) {
    int64_t len = want[i] % 5;
    for (int64_t k = 0; k < len; k++) {
      std::optional<SubCursor> c = tree.FindItem(items + k);
      ASSERT_TRUE(c);
      ASSERT_EQ(c->index, static_cast<int64_t>(i));
      ASSERT_EQ(c->weight.pos, items);
    }
    items += len;
  }
  // Walks from a few starting slabs, each to the end.
  for (size_t start = 0; start < want.size(); start += 1 + want.size() / 7) {
    SpanTreeIter it = tree.IterFromCursor(*tree.GetCursor(static_cast<int64_t>(start)));
    for (size_t i = start + 1; i < want.size(); i++) {
      const Slab* s = it.Next();
      ASSERT_NE(s, nullptr) << start << " " << i;
      ASSERT_EQ(static_cast<int64_t>(s->Acc().Val()), want[i]);
    }
    ASSERT_EQ(it.Next(), nullptr);
  }
}

TEST(SpanTree, LoadsEverySizeIntoValidTrees) {
  // One leaf, two leaves, a full second level, the first third level and beyond.
  for (int64_t n : {0, 1, 31, 32, 33, 63, 64, 95, 1023, 1055, 1056, 1057, 3000, 34000}) {
    std::vector<Slab> slabs;
    std::vector<int64_t> want;
    for (int64_t i = 0; i < n; i++) {
      slabs.push_back(numbered(i));
      want.push_back(i);
    }
    SpanTree tree = LoadSpanTree(std::move(slabs), SlabWeighter());
    ASSERT_NO_FATAL_FAILURE(checkAgainst(tree, want)) << n;
  }
}

TEST(SpanTree, LoadedTreesTakeEdits) {
  std::mt19937_64 rng(3);
  for (int64_t n : {40, 1056}) {
    std::vector<Slab> slabs;
    std::vector<int64_t> want;
    for (int64_t i = 0; i < n; i++) {
      slabs.push_back(numbered(i));
      want.push_back(i);
    }
    SpanTree tree = LoadSpanTree(std::move(slabs), SlabWeighter());
    for (int step = 0; step < 400; step++) {
      auto at = static_cast<int64_t>(rng() % (want.size() + 1));
      if (rng() % 2 == 0 || want.empty()) {
        int64_t id = n + step;
        tree.Insert(at, numbered(id));
        want.insert(want.begin() + at, id);
      } else {
        at = std::min<int64_t>(at, static_cast<int64_t>(want.size()) - 1);
        tree.Remove(at);
        want.erase(want.begin() + at);
      }
      if (step % 10 == 0) {
        ASSERT_NO_FATAL_FAILURE(checkAgainst(tree, want)) << n << " " << step;
      }
    }
    ASSERT_NO_FATAL_FAILURE(checkAgainst(tree, want)) << n;
  }
}

}  // namespace
}  // namespace tavry::crdt::colstore
