// SpanTree: a column's slabs in column order, in a B-tree whose every node holds slabs and the
// count and combined weight of its subtree.
//
//   SpanTree tree = LoadSpanTree(slabs, SlabWeighter());
//   auto at = tree.FindItem(item);     // the slab holding item number `item`: at->index,
//                                      // at->weight (of the slabs before it), at->element
//
// Indexes count slabs; items are counted by the weights' `pos`. Lookups cost the tree's depth.
// Invariants: a node holds at most 31 slabs, a node other than the root at least 15 after every
// change, all leaves stand at the same depth, every node's `length` and `weight` cover exactly its
// subtree, and the root is never left without slabs (an empty tree has no root).
// Caller errors (a bad index to Insert, Remove or Replace) throw base::Panic before anything
// changes. Pointers handed out (Get, Last, Weight, SubCursor::element) point into the tree and are
// valid until the tree next changes. Not thread-safe: one column, one thread.
#ifndef TAVRY_CRDT_COLSTORE_SPAN_TREE_H_
#define TAVRY_CRDT_COLSTORE_SPAN_TREE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "crdt/colstore/slab.h"

namespace tavry::crdt::colstore {

struct TreeNode {
  // Lookups read these two of every child they pass: they come first, in one cache line.
  int64_t length = 0;  // slabs in the subtree
  SlabWeight weight;   // combined weight of the subtree
  std::vector<Slab> elements;
  std::vector<std::unique_ptr<TreeNode>> children;  // empty in a leaf, else elements + 1

  bool IsLeaf() const { return children.empty(); }
};

// A slab found in the tree with its index and the combined weight of every slab before it.
struct SubCursor {
  int64_t index = 0;
  SlabWeight weight;
  const Slab* element = nullptr;
};

class SpanTree;

// Every slab in index order, with the running weight of those passed. The first Next finds its
// slab from the root; every later one steps through the tree in order, in constant time on
// average. The tree must not change while the iterator is in use.
class SpanTreeIter {
 public:
  // Without a tree the iterator hands out nothing.
  explicit SpanTreeIter(const SpanTree* tree = nullptr, int64_t index = 0, SlabWeight weight = {})
      : tree_(tree), index_(index), weight_(weight) {}
  // The next slab, or null at the end.
  const Slab* Next();
  int64_t Index() const { return index_; }
  const SlabWeight& Weight() const { return weight_; }

 private:
  // A node on the way down to the current slab: the child taken (below the last frame) or the
  // slab held (the last frame).
  struct Frame {
    const TreeNode* node;
    size_t slot;
  };
  // A node other than the root has at least 16 children, so 16 levels hold more slabs than
  // memory can.
  static constexpr size_t kMaxDepth = 16;

  const Slab* seek();
  const Slab* step();
  void push(const TreeNode* node, size_t slot);
  const Slab* current() const { return &path_[depth_ - 1].node->elements[path_[depth_ - 1].slot]; }

  const SpanTree* tree_;
  int64_t index_;
  SlabWeight weight_;
  Frame path_[kMaxDepth];
  size_t depth_ = 0;  // 0 until the first Next has found its slab
};

class SpanTree {
 public:
  explicit SpanTree(Weighter weighter = SlabWeighter()) : weighter_(weighter) {}
  SpanTree(SpanTree&&) = default;
  SpanTree& operator=(SpanTree&&) = default;
  SpanTree(const SpanTree&) = delete;
  SpanTree& operator=(const SpanTree&) = delete;

  int64_t Len() const { return root_ ? root_->length : 0; }
  bool IsEmpty() const { return !root_ || root_->length == 0; }
  // The whole tree's weight; null without a root.
  const SlabWeight* Weight() const { return root_ ? &root_->weight : nullptr; }

  // The slab at `index`; null outside 0..Len()-1.
  const Slab* Get(int64_t index) const;
  std::optional<SubCursor> GetCursor(int64_t index) const;
  const Slab* Last() const;
  std::optional<SubCursor> GetLastCursor() const;

  void Push(Slab slab) { Insert(Len(), std::move(slab)); }
  // REQUIRES: 0 <= index <= Len().
  void Insert(int64_t index, Slab slab);
  // REQUIRES: 0 <= index < Len().
  Slab Remove(int64_t index);
  // REQUIRES: 0 <= index < Len().
  Slab Replace(int64_t index, Slab slab);
  // The slabs at start..end-1 give way to `slabs` (end is cut to Len()). REQUIRES: 0 <= start <=
  // Len().
  void Splice(int64_t start, int64_t end, std::vector<Slab> slabs);
  std::vector<Slab> ToSlice() const;

  // The slab holding item number `item`, or the last slab when none does. Of the weight before
  // it only `pos` and `acc` are to be relied on: finding an item is the column's most frequent
  // lookup, and its callers need no more.
  std::optional<SubCursor> FindItem(int64_t item) const;

  SpanTreeIter Iter() const { return SpanTreeIter(this, 0, weighter_.Zero); }
  SpanTreeIter IterFromCursor(const SubCursor& c) const {
    return SpanTreeIter(this, c.index + 1, weighter_.And(c.weight, weighter_.Alloc(*c.element)));
  }

  // Releases spare room in the nodes; a tree built by pushes holds about half-full nodes.
  void ShrinkToFit();
  // Checks every invariant; for tests. Returns a description of the first fault, or "".
  std::string CheckInvariants() const;

 private:
  friend class SpanTreeIter;
  friend SpanTree LoadSpanTree(std::vector<Slab> slabs, Weighter weighter);

  Weighter weighter_;
  std::unique_ptr<TreeNode> root_;
};

// The slabs in order, in nodes filled as far as the invariants allow: a loaded column is mostly
// read, and full nodes make the tree as shallow as it can be.
SpanTree LoadSpanTree(std::vector<Slab> slabs, Weighter weighter);

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_SPAN_TREE_H_
