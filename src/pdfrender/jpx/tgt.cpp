/*
 * Keeps the nodes of all levels in one vector, leaves first, and decodes a leaf by following
 * parent links up to the root and then working back down. Decode raises each node's `low` and
 * fixes its `value` in place, so a later call with a higher threshold goes on where the last one
 * stopped. Reset forgets these bounds but keeps the links that Init made, so Init must come before
 * Decode.
 */
#include "pdfrender/jpx/tgt.h"

#include <array>

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr int kMaxLevels = 31;

}  // namespace

uint64_t TagTree::NodesFor(uint32_t h, uint32_t v) {
  uint64_t total = 0;
  uint64_t w = h, ht = v;
  for (int level = 0; level < kMaxLevels; ++level) {
    uint64_t n = w * ht;
    total += n;
    // Both sides halve, rounding up, until one node is left: 3 × 2 leaves give 6 + 2 + 1 = 9. A
    // side of 0 ends the loop at once with a sum of 0.
    if (n <= 1) break;
    w = (w + 1) / 2;
    ht = (ht + 1) / 2;
  }
  return total;
}

void TagTree::Init(uint32_t h, uint32_t v) {
  if (h == h_ && v == v_ && count_ != 0) {
    Reset();
    return;
  }
  h_ = h;
  v_ = v;
  count_ = static_cast<size_t>(NodesFor(h, v));
  if (nodes_.size() < count_) nodes_.resize(count_);
  // Level by level from the leaves; each node's parent is (x/2, y/2) on the next level.
  std::array<uint64_t, kMaxLevels> widths{}, heights{}, starts{};
  int levels = 0;
  for (uint64_t w = h, ht = v, at = 0; levels < kMaxLevels; ++levels) {
    widths[levels] = w;
    heights[levels] = ht;
    starts[levels] = at;
    at += w * ht;
    if (w * ht <= 1) {
      ++levels;
      break;
    }
    w = (w + 1) / 2;
    ht = (ht + 1) / 2;
  }
  for (int l = 0; l < levels; ++l) {
    for (uint64_t y = 0; y < heights[l]; ++y) {
      for (uint64_t x = 0; x < widths[l]; ++x) {
        TagNode& n = nodes_[starts[l] + y * widths[l] + x];
        n.parent = l + 1 < levels
                       ? static_cast<int32_t>(starts[l + 1] + (y / 2) * widths[l + 1] + x / 2)
                       : -1;
      }
    }
  }
  Reset();
}

void TagTree::Reset() {
  for (size_t i = 0; i < count_; ++i) {
    nodes_[i].value = 999;
    nodes_[i].low = 0;
    nodes_[i].known = false;
  }
}

bool TagTree::Decode(Bio& bio, uint32_t leaf, int32_t threshold) {
  guard::Check(leaf < count_, "tag tree leaf past the tree");
  std::array<int32_t, kMaxLevels + 1> path{};
  int depth = 0;
  for (int32_t n = static_cast<int32_t>(leaf); n >= 0 && depth <= kMaxLevels;
       n = nodes_[static_cast<size_t>(n)].parent) {
    path[depth++] = n;
  }
  int32_t low = 0;
  for (int i = depth - 1; i >= 0; --i) {
    TagNode& node = nodes_[static_cast<size_t>(path[i])];
    low = std::max(low, node.low);
    // A 1 bit fixes the value at `low`, a 0 bit raises `low`. In a fresh one-node tree, threshold
    // 2 and bits 0, 1 give value 1, hence true.
    while (low < threshold && low < node.value) {
      if (bio.Read(1) != 0) {
        node.value = low;
      } else {
        ++low;
      }
    }
    node.low = low;
  }
  return nodes_[leaf].value < threshold;
}

int32_t TagTree::Value(uint32_t leaf) const {
  guard::Check(leaf < count_, "tag tree leaf past the tree");
  return nodes_[leaf].value;
}

}  // namespace tavry::pdfrender::jpx
