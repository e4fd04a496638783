/*
 * Keeps slabs in order in a B-tree whose nodes cache the slab count and combined weight of their
 * subtree, so a slab is found by index or by item without walking the whole sequence. Inner nodes
 * hold slabs too: element i stands between children i and i + 1. Changes go through Mutator, which
 * splits or tops up a child before entering it, so one descent is enough, and corrects length and
 * weight along the path. Lookups rely on those cached values. Pointers and cursors handed out
 * point into the nodes, so a later change to the tree can leave them dangling.
 */
#include "crdt/colstore/span_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/panic.h"

namespace tavry::crdt::colstore {
namespace {

constexpr size_t kMaxElements = 31;  // a full node; it is split before an insertion enters it
constexpr size_t kMinElements = 16;  // a child is topped up to this before a removal enters it
// Middle of a full node: 31 slabs split into 15, the median and 15. It is also the fewest slabs
// that check accepts outside the root.
constexpr size_t kMedian = 15;

using NodePtr = std::unique_ptr<TreeNode>;

// The start (in slabs) of child i inside its node.
int64_t childStart(const TreeNode* node, size_t i) {
  // The extra 1 per child is the node's own slab that follows it.
  int64_t s = 0;
  for (size_t j = 0; j < i; j++) s += node->children[j]->length + 1;
  return s;
}

// The child whose span reaches `index` (an index at a child's end goes to that child), and its
// start. children.size() when there is none.
size_t findChild(const TreeNode* node, int64_t index, int64_t* start) {
  // With children of 3 and 4 slabs, index 3 gives child 0 with start 0, and index 4 gives child 1
  // with start 4. An insertion at 3 thus appends to child 0, while a removal at 3 means the node's
  // element 0. *start is written only on success.
  int64_t s = 0;
  for (size_t i = 0; i < node->children.size(); i++) {
    if (s + node->children[i]->length >= index) {
      *start = s;
      return i;
    }
    s += node->children[i]->length + 1;
  }
  return node->children.size();
}

class Mutator {
 public:
  explicit Mutator(const Weighter& w) : w_(w) {}

  void recomputeWeight(TreeNode* node) const {
    SlabWeight sum = w_.Zero;
    for (const Slab& e : node->elements) w_.Union(sum, w_.Alloc(e));
    for (const NodePtr& c : node->children) w_.Union(sum, c->weight);
    node->weight = sum;
  }

  // Reads the stored length and weight of the direct children without descending, so the children
  // must be correct first.
  void recomputeLen(TreeNode* node) const {
    node->length = static_cast<int64_t>(node->elements.size());
    for (const NodePtr& c : node->children) node->length += c->length;
    recomputeWeight(node);
  }

  // Call it after the slab or child has left the node: when the extremes can't be kept, the weight
  // is summed again from what the node holds at that moment.
  void subtractWeight(TreeNode* node, const SlabWeight& w) const {
    if (!w_.MaybeSub(node->weight, w)) recomputeWeight(node);
  }

  // Child i must be full. The parent's length and weight stay as they are, because its subtree
  // still holds the same slabs in the same order.
  void splitChild(TreeNode* parent, size_t i) const {
    TreeNode* c = parent->children[i].get();
    auto r = std::make_unique<TreeNode>();
    r->elements.assign(std::make_move_iterator(c->elements.begin() + kMedian + 1),
                       std::make_move_iterator(c->elements.end()));
    if (!c->IsLeaf()) {
      r->children.assign(std::make_move_iterator(c->children.begin() + kMedian + 1),
                         std::make_move_iterator(c->children.end()));
      // The pointers beyond the first 16 were moved to r and are null; left in place, they would
      // count as children.
      c->children.resize(kMedian + 1);
    }
    Slab median = std::move(c->elements[kMedian]);
    c->elements.resize(kMedian);
    recomputeLen(c);
    recomputeLen(r.get());
    parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            std::move(r));
    parent->elements.insert(parent->elements.begin() + static_cast<std::ptrdiff_t>(i),
                            std::move(median));
  }

  // The node must not be full, since a leaf takes the slab without checking. Length and weight
  // grow by one slab at each level of the path.
  void insertNonFull(TreeNode* node, int64_t index, Slab slab) const {
    SlabWeight w = w_.Alloc(slab);
    if (node->IsLeaf()) {
      node->length++;
      w_.Union(node->weight, w);
      node->elements.insert(node->elements.begin() + index, std::move(slab));
      return;
    }
    int64_t s = 0;
    size_t i = findChild(node, index, &s);
    if (i == node->children.size()) throw base::Panic("index not found in node");
    if (node->children[i]->elements.size() >= kMaxElements) {
      splitChild(node, i);
      // The split put the median into this node, so the target may now be child i + 1 with a later
      // start.
      i = findChild(node, index, &s);
      if (i == node->children.size()) throw base::Panic("index not found in node");
    }
    insertNonFull(node->children[i].get(), index - s, std::move(slab));
    node->length++;
    w_.Union(node->weight, w);
  }

  // Both sides must be short enough to fit: 15 slabs, the separator and 15 more make exactly 31.
  // The separator goes in before right's slabs to keep the order.
  void merge(TreeNode* left, NodePtr right, Slab sep) const {
    left->length += right->length + 1;
    w_.Union(left->weight, right->weight);
    w_.Union(left->weight, w_.Alloc(sep));
    left->elements.push_back(std::move(sep));
    for (Slab& e : right->elements) left->elements.push_back(std::move(e));
    for (NodePtr& c : right->children) left->children.push_back(std::move(c));
  }

  // Merges child i + 1 and element i of `node` into child i.
  void mergeChildren(TreeNode* node, size_t i) const {
    // The separator moves down a level but stays in the subtree, so node's own length and weight
    // need no change. Node does lose one element, which can leave the root with none.
    Slab sep = std::move(node->elements[i]);
    node->elements.erase(node->elements.begin() + static_cast<std::ptrdiff_t>(i));
    NodePtr right = std::move(node->children[i + 1]);
    node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    merge(node->children[i].get(), std::move(right), std::move(sep));
  }

  // A node other than the root must come in with at least 16 slabs, so that losing one leaves 15.
  // Length and weight are corrected after the recursive call, when the children already have their
  // new values.
  Slab remove(TreeNode* node, int64_t index) const {
    if (node->IsLeaf()) {
      Slab removed = std::move(node->elements[index]);
      node->elements.erase(node->elements.begin() + index);
      node->length--;
      subtractWeight(node, w_.Alloc(removed));
      return removed;
    }
    int64_t s = 0;
    size_t i = findChild(node, index, &s);
    if (i == node->children.size()) throw base::Panic("index not found to remove");
    Slab removed = index == s + node->children[i]->length ? removeElement(node, index, i, s)
                                                          : removeFromChild(node, index, i);
    node->length--;
    subtractWeight(node, w_.Alloc(removed));
    return removed;
  }

  // Element i stands between children i and i + 1; `s` is child i's start.
  Slab removeElement(TreeNode* node, int64_t index, size_t i, int64_t s) const {
    TreeNode* left = node->children[i].get();
    TreeNode* right = node->children[i + 1].get();
    // A child that can spare a slab gives up the nearest neighbour in order, which takes the
    // removed slab's place. After the swap, pred holds the slab to return.
    if (left->elements.size() >= kMinElements) {
      Slab pred = remove(left, left->length - 1);
      std::swap(pred, node->elements[i]);
      return pred;
    }
    if (right->elements.size() >= kMinElements) {
      Slab succ = remove(right, 0);
      std::swap(succ, node->elements[i]);
      return succ;
    }
    mergeChildren(node, i);
    // The separator now sits inside the merged child, at the old length of the left one, which is
    // index - s.
    return remove(node->children[i].get(), index - s);
  }

  // Tops child i up to at least 16 slabs before entering it: from a neighbour with one to spare,
  // or else by merging with a neighbour.
  Slab removeFromChild(TreeNode* node, int64_t index, size_t i) const {
    if (node->children[i]->elements.size() < kMinElements) {
      bool left_rich = i > 0 && node->children[i - 1]->elements.size() >= kMinElements;
      bool right_rich =
          i + 1 < node->children.size() && node->children[i + 1]->elements.size() >= kMinElements;
      if (!left_rich && !right_rich) {
        if (i == 0) {
          mergeChildren(node, 0);
        } else {
          mergeChildren(node, i - 1);
          // The merge went into the left neighbour, so the target is now in that child.
          i--;
        }
      } else if (left_rich) {
        borrowLeft(node, i);
      } else {
        borrowRight(node, i);
      }
    }
    // A merge or a loan from the left moves the child's start, so it is computed again. The index
    // within node still holds, because neither changes the order of slabs.
    int64_t s = childStart(node, i);
    return remove(node->children[i].get(), index - s);
  }

  // Rotates one slab through the parent: the sibling's last slab x goes up, and the old separator
  // y comes down to the child's front. Moving x straight into the child would put it after y.
  void borrowLeft(TreeNode* node, size_t i) const {
    TreeNode* sib = node->children[i - 1].get();
    TreeNode* child = node->children[i].get();
    Slab x = std::move(sib->elements.back());
    sib->elements.pop_back();
    sib->length--;
    // x is already out of sib, but its last subtree is still there and still counted. That subtree
    // is taken out in a second step below.
    subtractWeight(sib, w_.Alloc(x));
    Slab y = std::move(node->elements[i - 1]);
    node->elements[i - 1] = std::move(x);
    child->length++;
    w_.Union(child->weight, w_.Alloc(y));
    child->elements.insert(child->elements.begin(), std::move(y));
    // Between inner nodes the subtree right of x goes along, keeping one more child than slabs on
    // both sides.
    if (!sib->IsLeaf()) {
      NodePtr z = std::move(sib->children.back());
      sib->children.pop_back();
      sib->length -= z->length;
      subtractWeight(sib, z->weight);
      child->length += z->length;
      w_.Union(child->weight, z->weight);
      child->children.insert(child->children.begin(), std::move(z));
    }
  }

  // The mirror of borrowLeft: the sibling's first slab goes up, the separator goes to the child's
  // end, and the sibling's first subtree follows it.
  void borrowRight(TreeNode* node, size_t i) const {
    TreeNode* sib = node->children[i + 1].get();
    TreeNode* child = node->children[i].get();
    Slab x = std::move(sib->elements.front());
    sib->elements.erase(sib->elements.begin());
    sib->length--;
    subtractWeight(sib, w_.Alloc(x));
    Slab y = std::move(node->elements[i]);
    node->elements[i] = std::move(x);
    child->length++;
    w_.Union(child->weight, w_.Alloc(y));
    child->elements.push_back(std::move(y));
    if (!sib->IsLeaf()) {
      NodePtr z = std::move(sib->children.front());
      sib->children.erase(sib->children.begin());
      sib->length -= z->length;
      subtractWeight(sib, z->weight);
      child->length += z->length;
      w_.Union(child->weight, z->weight);
      child->children.push_back(std::move(z));
    }
  }

  // Lengths don't change, only weights. The new weight is added before the old one is subtracted,
  // so a new max of 12 over an old 9 lets the max test in MaybeSub pass without summing the node
  // again.
  Slab replace(TreeNode* node, int64_t index, Slab slab) const {
    SlabWeight w = w_.Alloc(slab);
    Slab old;
    if (node->IsLeaf()) {
      w_.Union(node->weight, w);
      old = std::exchange(node->elements[index], std::move(slab));
    } else {
      int64_t s = 0;
      size_t i = findChild(node, index, &s);
      if (i == node->children.size()) throw base::Panic("index not found to replace");
      w_.Union(node->weight, w);
      if (index == s + node->children[i]->length) {
        old = std::exchange(node->elements[i], std::move(slab));
      } else {
        old = replace(node->children[i].get(), index - s, std::move(slab));
      }
    }
    // The new slab is in place by now at this level and below, so a full recomputation sees the
    // final contents.
    subtractWeight(node, w_.Alloc(old));
    return old;
  }

 private:
  // Borrowed, so the Weighter must outlive the Mutator.
  const Weighter& w_;
};

const Slab* getIn(const TreeNode* node, int64_t index) {
  while (node != nullptr) {
    if (node->IsLeaf()) {
      return index < static_cast<int64_t>(node->elements.size()) ? &node->elements[index] : nullptr;
    }
    int64_t s = 0;
    const TreeNode* next = nullptr;
    for (size_t i = 0; i < node->children.size(); i++) {
      int64_t e = s + node->children[i]->length;
      if (index < e) {
        next = node->children[i].get();
        index -= s;
        break;
      }
      // One past child i's last slab is the node's own element i. After the last child there is no
      // such element, and the index is out of range.
      if (index == e) return i < node->elements.size() ? &node->elements[i] : nullptr;
      s = e + 1;
    }
    node = next;
  }
  return nullptr;
}

// The weight of the slabs before the last one. The last slab lies in the rightmost leaf, so each
// inner node adds everything but its last child and then descends there.
SlabWeight lastWeight(const TreeNode* node, const Weighter& w) {
  SlabWeight sum = w.Zero;
  if (node->IsLeaf()) {
    for (size_t i = 0; i + 1 < node->elements.size(); i++) w.Union(sum, w.Alloc(node->elements[i]));
    return sum;
  }
  for (const Slab& e : node->elements) w.Union(sum, w.Alloc(e));
  for (size_t i = 0; i + 1 < node->children.size(); i++) w.Union(sum, node->children[i]->weight);
  return w.And(sum, lastWeight(node->children.back().get(), w));
}

// Visits child i before element i, and the last child at the end, which yields index order.
void collect(const TreeNode* node, std::vector<Slab>& out) {
  for (size_t i = 0; i < node->elements.size(); i++) {
    if (!node->IsLeaf()) collect(node->children[i].get(), out);
    out.push_back(node->elements[i]);
  }
  if (!node->IsLeaf()) collect(node->children.back().get(), out);
}

// The vectors may reallocate, so slab pointers taken earlier must not be used afterwards.
void shrink(TreeNode* node) {
  node->elements.shrink_to_fit();
  node->children.shrink_to_fit();
  for (NodePtr& c : node->children) shrink(c.get());
}

// Returns the first broken rule, or an empty string when the subtree passes. Each child is checked
// before its stored weight and length are added up here.
std::string check(const TreeNode* node, const Weighter& w, bool is_root, int depth,
                  int* leaf_depth) {
  size_t n = node->elements.size();
  if (n > kMaxElements) return "node over full";
  if (!is_root && n < kMedian) return fmt::format("node with {} slabs", n);
  if (is_root && n == 0) return "root without slabs";
  if (!node->IsLeaf() && node->children.size() != n + 1) return "children do not match slabs";
  if (node->IsLeaf()) {
    // The first leaf reached sets the depth that later leaves must match; a negative value means
    // none was seen yet.
    if (*leaf_depth < 0) *leaf_depth = depth;
    if (*leaf_depth != depth) return "leaves at different depths";
  }
  SlabWeight sum = w.Zero;
  int64_t len = static_cast<int64_t>(n);
  for (const Slab& e : node->elements) w.Union(sum, w.Alloc(e));
  for (const NodePtr& c : node->children) {
    std::string err = check(c.get(), w, false, depth + 1, leaf_depth);
    if (!err.empty()) return err;
    w.Union(sum, c->weight);
    len += c->length;
  }
  if (len != node->length) return "length does not match subtree";
  if (!(sum == node->weight)) return "weight does not match subtree";
  return "";
}

}  // namespace

// A depth of 0 means there is no path yet, so the walk starts at index_. Afterwards index_ is one
// past the returned slab, and weight_ includes that slab.
const Slab* SpanTreeIter::Next() {
  const Slab* s = depth_ == 0 ? seek() : step();
  if (s == nullptr) return nullptr;
  index_++;
  Weighter::Union(weight_, Weighter::Alloc(*s));
  return s;
}

void SpanTreeIter::push(const TreeNode* node, size_t slot) {
  if (depth_ == kMaxDepth) throw base::Panic("span tree deeper than its invariants allow");
  path_[depth_++] = Frame{node, slot};
}

// Walks down to slab index_.
const Slab* SpanTreeIter::seek() {
  const TreeNode* node = tree_ != nullptr ? tree_->root_.get() : nullptr;
  // Also ends repeated calls: after the last slab the path is empty and index_ equals the length,
  // so Next keeps returning null.
  if (index_ < 0 || node == nullptr || index_ >= node->length) return nullptr;
  int64_t local = index_;
  for (;;) {
    if (node->IsLeaf()) {
      push(node, static_cast<size_t>(local));
      return current();
    }
    size_t i = 0;
    while (local > node->children[i]->length) {
      local -= node->children[i]->length + 1;
      if (++i == node->children.size()) return nullptr;  // only if the lengths were wrong
    }
    // In an inner frame the slot serves as child number and as element number, since element i
    // follows child i. step relies on this when it climbs back.
    push(node, i);
    if (local == node->children[i]->length) return current();
    node = node->children[i].get();
  }
}

// Moves from the current slab to the next in index order.
const Slab* SpanTreeIter::step() {
  Frame& top = path_[depth_ - 1];
  // An inner node on top means its own slab was returned last, because a descent would have left a
  // leaf there.
  if (!top.node->IsLeaf()) {
    // After an inner node's slab comes the first slab of the subtree to its right.
    const TreeNode* node = top.node->children[++top.slot].get();
    while (!node->IsLeaf()) {
      push(node, 0);
      node = node->children[0].get();
    }
    push(node, 0);
    return current();
  }
  if (++top.slot < top.node->elements.size()) return current();
  // The leaf is done: the next slab is the one right of the child we came down through.
  for (depth_--; depth_ > 0; depth_--) {
    const Frame& up = path_[depth_ - 1];
    // A slot equal to the element count means the climb came out of the last child, so this node
    // is done too.
    if (up.slot < up.node->elements.size()) return current();
  }
  return nullptr;
}

const Slab* SpanTree::Get(int64_t index) const {
  if (index < 0) return nullptr;
  return getIn(root_.get(), index);
}

// Skips whole subtrees by their item counts. With slabs of 3, 0 and 4 items, item 3 passes the
// first two and gives index 2 with prefix.pos 3. An item at or past the total gives the last slab.
std::optional<SubCursor> SpanTree::FindItem(int64_t item) const {
  const TreeNode* node = root_.get();
  if (node == nullptr) return std::nullopt;
  SlabWeight prefix = weighter_.Zero;
  int64_t index = 0;
  for (;;) {
    const TreeNode* next = nullptr;
    size_t n = node->elements.size();
    for (size_t i = 0; i <= n && next == nullptr; i++) {
      if (!node->IsLeaf()) {
        const TreeNode* c = node->children[i].get();
        if (item < prefix.pos + c->weight.pos) {
          next = c;
          break;
        }
        // Only items and running sum are carried along here; the prefix's min and max stay as in
        // Zero, unlike in GetCursor.
        prefix.pos += c->weight.pos;
        prefix.acc.AddAssign(c->weight.acc);
        index += c->length;
      }
      if (i == n) break;
      const Slab& e = node->elements[i];
      if (item < prefix.pos + e.Len()) return SubCursor{index, prefix, &e};
      prefix.pos += e.Len();
      prefix.acc.AddAssign(e.Acc());
      index++;
    }
    if (next == nullptr) return GetLastCursor();
    node = next;
  }
}

// The prefix is the full weight of the slabs before index, extremes included, and leaves out the
// slab at index.
std::optional<SubCursor> SpanTree::GetCursor(int64_t index) const {
  if (index < 0 || index >= Len()) return std::nullopt;
  SlabWeight prefix = weighter_.Zero;
  const TreeNode* node = root_.get();
  int64_t local = index;
  while (node != nullptr) {
    if (node->IsLeaf()) {
      for (int64_t j = 0; j < local; j++)
        weighter_.Union(prefix, weighter_.Alloc(node->elements[j]));
      return SubCursor{index, prefix, &node->elements[local]};
    }
    const TreeNode* next = nullptr;
    for (size_t i = 0; i < node->children.size(); i++) {
      const TreeNode* c = node->children[i].get();
      if (local < c->length) {
        next = c;
        break;
      }
      weighter_.Union(prefix, c->weight);
      // Child i is already in the prefix at this point, as its slabs come before element i.
      if (local == c->length) return SubCursor{index, prefix, &node->elements[i]};
      weighter_.Union(prefix, weighter_.Alloc(node->elements[i]));
      local -= c->length + 1;
    }
    node = next;
  }
  return std::nullopt;
}

const Slab* SpanTree::Last() const {
  const TreeNode* node = root_.get();
  if (node == nullptr) return nullptr;
  while (!node->IsLeaf()) node = node->children.back().get();
  return node->elements.empty() ? nullptr : &node->elements.back();
}

std::optional<SubCursor> SpanTree::GetLastCursor() const {
  if (Len() == 0) return std::nullopt;
  return SubCursor{Len() - 1, lastWeight(root_.get(), weighter_), Last()};
}

// An index equal to the length appends. A full root is split first under a new top node, so the
// tree grows at the root and its leaves stay at one depth.
void SpanTree::Insert(int64_t index, Slab slab) {
  if (index < 0 || index > Len()) throw base::Panic("index not found in node");
  Mutator m(weighter_);
  if (!root_) {
    root_ = std::make_unique<TreeNode>();
    root_->length = 1;
    root_->weight = weighter_.Alloc(slab);
    root_->elements.push_back(std::move(slab));
    return;
  }
  if (root_->elements.size() < kMaxElements) {
    m.insertNonFull(root_.get(), index, std::move(slab));
    return;
  }
  auto top = std::make_unique<TreeNode>();
  top->weight = weighter_.And(weighter_.Zero, root_->weight);
  top->length = root_->length;
  top->children.push_back(std::move(root_));
  root_ = std::move(top);
  m.splitChild(root_.get(), 0);
  TreeNode* target = root_->children[0].get();
  // For a leaf root of 31, the halves hold 15 each with the median at 15: index 15 appends to the
  // left half, index 16 becomes 0 in the right.
  if (index > target->length) {
    index -= target->length + 1;
    target = root_->children[1].get();
  }
  // insertNonFull starts below the root here, so the root's own count and weight are raised by
  // hand, before slab is moved away.
  root_->length++;
  weighter_.Union(root_->weight, weighter_.Alloc(slab));
  m.insertNonFull(target, index, std::move(slab));
}

Slab SpanTree::Remove(int64_t index) {
  if (!root_) throw base::Panic("remove from empty tree");
  if (index < 0 || index >= Len()) throw base::Panic("index not found to remove");
  Slab removed = Mutator(weighter_).remove(root_.get(), index);
  // A merge of the root's last two children leaves it without slabs and with one child, which
  // becomes the root. An emptied leaf root leaves a null tree.
  if (root_->elements.empty()) {
    root_ = root_->children.empty() ? nullptr : std::move(root_->children.front());
  }
  return removed;
}

Slab SpanTree::Replace(int64_t index, Slab slab) {
  if (!root_) throw base::Panic("replace in empty tree");
  if (index < 0 || index >= Len()) throw base::Panic("index not found to replace");
  return Mutator(weighter_).replace(root_.get(), index, std::move(slab));
}

// Replaces in place as far as both sides reach, then removes or inserts the rest. Two slabs over
// [2, 5) replace 2 and 3 and remove 4. An end before start only inserts.
void SpanTree::Splice(int64_t start, int64_t end, std::vector<Slab> slabs) {
  if (start < 0 || start > Len()) throw base::Panic("index not found in node");
  end = std::min(end, Len());
  int64_t n = end - start;
  size_t i = 0;
  for (; n > 0; n--) {
    if (i < slabs.size()) {
      Replace(start++, std::move(slabs[i++]));
    } else {
      // start stays put, because the following slabs move down into this index.
      Remove(start);
    }
  }
  for (; i < slabs.size(); i++) Insert(start++, std::move(slabs[i]));
}

std::vector<Slab> SpanTree::ToSlice() const {
  std::vector<Slab> out;
  out.reserve(static_cast<size_t>(Len()));
  if (root_) collect(root_.get(), out);
  return out;
}

void SpanTree::ShrinkToFit() {
  if (root_) shrink(root_.get());
}

std::string SpanTree::CheckInvariants() const {
  if (!root_) return "";
  int leaf_depth = -1;
  return check(root_.get(), weighter_, true, 0, &leaf_depth);
}

namespace {

// The size of group i when `total` is shared by `parts` groups as evenly as can be.
size_t shareOf(size_t total, size_t parts, size_t i) {
  // The first total % parts groups get one more: 31 over 2 gives 16 and 15.
  return total / parts + (i < total % parts ? 1 : 0);
}

// The fewest groups of at most `most` that `units` units make when one unit stands between each
// two neighbouring groups (`gap` 1) or none does (`gap` 0).
size_t groupsFor(size_t units, size_t most, size_t gap) {
  // A ceiling division of units + gap by most + gap. With most 31 and gap 1, 31 slabs make one
  // leaf and 32 make two.
  return (units + gap + most + gap - 1) / (most + gap);
}

}  // namespace

SpanTree LoadSpanTree(std::vector<Slab> slabs, Weighter weighter) {
  SpanTree tree(weighter);
  if (slabs.empty()) return tree;
  Mutator m(tree.weighter_);
  // The leaves, with one slab between neighbours kept for the level above. As few groups as can
  // be, shared evenly, hold more than kMedian slabs (or kMedian + 1 children) each once there are
  // two or more.
  size_t leaves = groupsFor(slabs.size(), kMaxElements, 1);
  // 32 slabs in two leaves leave a body of 31, shared as 16 and 15, with slab 16 between them.
  size_t body = slabs.size() - (leaves - 1);
  std::vector<NodePtr> level;
  std::vector<Slab> seps;
  auto from = slabs.begin();
  for (size_t i = 0; i < leaves; i++) {
    auto leaf = std::make_unique<TreeNode>();
    auto to = from + static_cast<std::ptrdiff_t>(shareOf(body, leaves, i));
    leaf->elements.assign(std::make_move_iterator(from), std::make_move_iterator(to));
    m.recomputeLen(leaf.get());
    level.push_back(std::move(leaf));
    // Steps over the separator as well, so the next leaf starts just after it.
    if (i + 1 < leaves) seps.push_back(std::move(*to++));
    from = to;
  }
  // Each level above takes the nodes below in groups, with the slabs that stand between them.
  while (level.size() > 1) {
    // Counted in children, of which a full node has 32. 33 nodes give parents of 17 and 16
    // children, thus 16 and 15 slabs, and one slab goes up.
    size_t parents = groupsFor(level.size(), kMaxElements + 1, 0);
    std::vector<NodePtr> up;
    std::vector<Slab> up_seps;
    size_t child = 0;
    for (size_t i = 0; i < parents; i++) {
      auto node = std::make_unique<TreeNode>();
      size_t n = shareOf(level.size(), parents, i);
      for (size_t k = 0; k < n; k++, child++) {
        node->children.push_back(std::move(level[child]));
        // seps[child] stands between level[child] and level[child + 1], so a group keeps the slabs
        // inside it.
        if (k + 1 < n) node->elements.push_back(std::move(seps[child]));
      }
      m.recomputeLen(node.get());
      up.push_back(std::move(node));
      // child is already past the group, so child - 1 is the slab right after its last node.
      if (i + 1 < parents) up_seps.push_back(std::move(seps[child - 1]));
    }
    level = std::move(up);
    seps = std::move(up_seps);
  }
  tree.root_ = std::move(level.front());
  return tree;
}

}  // namespace tavry::crdt::colstore
