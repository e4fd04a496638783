// The tag trees of packet headers (T.800 B.10.2): per leaf, a value coded against rising
// thresholds, with each node's lower bound shared by the leaves below it.
//
//   TagTree t;
//   t.Init(3, 2);                        // 9 nodes: 3×2, 2×1, 1×1
//   bool included = t.Decode(bio, leaf, layer + 1);
//
// Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_TGT_H_
#define TAVRY_PDFRENDER_JPX_TGT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdfrender/jpx/bio.h"

namespace tavry::pdfrender::jpx {

struct TagNode {
  int32_t parent = -1;
  int32_t value = 999;
  int32_t low = 0;
  bool known = false;
};

class TagTree {
 public:
  // Lays the tree out for h × v leaves, reusing the node storage, and resets it. A tree of no
  // leaves has no nodes.
  void Init(uint32_t h, uint32_t v);
  void Reset();
  // Whether the leaf's value is below `threshold`, reading the bits that decide it.
  // REQUIRES: leaf < leaves; else throws guard::Fault.
  bool Decode(Bio& bio, uint32_t leaf, int32_t threshold);
  // The value decoded for a leaf so far.
  int32_t Value(uint32_t leaf) const;

  uint32_t numleafsh() const { return h_; }
  uint32_t numleafsv() const { return v_; }
  size_t NodeCount() const { return count_; }
  // Nodes of a tree of h × v leaves; checked arithmetic for a caller's budget.
  static uint64_t NodesFor(uint32_t h, uint32_t v);

 private:
  uint32_t h_ = 0, v_ = 0;
  size_t count_ = 0;  // nodes in use; the vector may hold more from a larger tree
  std::vector<TagNode> nodes_;
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_TGT_H_
