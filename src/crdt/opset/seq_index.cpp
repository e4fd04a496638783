#include "crdt/opset/seq_index.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/panic.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::opset {
namespace {

constexpr int kLeafCapacity = 64;
constexpr int kInnerCapacity = 32;
constexpr int kFingerReach = 8;

StoredEntry Store(const SeqEntry& e) {
  return {e.elem.counter, e.elem.actor_idx, e.winner ? e.text : 0, e.winner};
}

}  // namespace

void AppendShownText(const SeqEntry& e, std::string& out) {
  if (e.text != 0) {
    for (uint32_t bytes = e.text; bytes != 0; bytes >>= 8) out += static_cast<char>(bytes & 0xFF);
  } else if (e.winner && !e.winner.IsCompact() && !IsMake(e.winner.full()->action) &&
             e.winner.full()->value.typ == types::ScalarType::kString) {
    out += e.winner.full()->value.str_val;
  }
}

struct SeqIndex::Node {
  explicit Node(bool is_leaf) : leaf(is_leaf) {}
  Inner* parent = nullptr;
  bool leaf;
  int n = 0;
  int slot = 0;  // the index of this node among its parent's children
};

struct SeqIndex::Leaf : Node {
  explicit Leaf(uint32_t number) : Node(true), number(number) {}
  uint32_t number;
  StoredEntry entries[kLeafCapacity];
  Leaf* next = nullptr;

  uint64_t VisibleCount(int from, int to) const {
    uint64_t count = 0;
    for (int i = from; i < to; i++) count += static_cast<bool>(entries[i].winner);
    return count;
  }
};

struct SeqIndex::Inner : Node {
  Inner() : Node(false) {}
  Node* children[kInnerCapacity];
  uint64_t total[kInnerCapacity];
  uint64_t visible[kInnerCapacity];
};

SeqIndex::SeqIndex() : root_(nullptr), first_(nullptr) {
  first_ = NewLeaf();
  root_ = first_;
}

SeqIndex::Leaf* SeqIndex::NewLeaf() {
  if (leaves_.size() >= IdTable::kNone) throw base::Panic("SeqIndex: too many leaves");
  auto leaf = std::make_unique<Leaf>(static_cast<uint32_t>(leaves_.size()));
  leaves_.push_back(leaf.get());
  // From here the tree owns it.
  return leaf.release();
}

SeqIndex::~SeqIndex() {
  // The height is logarithmic in the size, so the recursion stays shallow.
  struct Freer {
    static void Free(Node* node) {
      if (!node->leaf) {
        auto* inner = static_cast<Inner*>(node);
        for (int i = 0; i < inner->n; i++) Free(inner->children[i]);
        delete inner;
      } else {
        delete static_cast<Leaf*>(node);
      }
    }
  };
  Freer::Free(root_);
}

OpRef SeqIndex::WinnerOf(types::OpId elem) const {
  std::optional<Place> place = Find(elem);
  return place ? place->leaf->entries[place->index].winner : OpRef();
}

std::optional<SeqIndex::Place> SeqIndex::Find(types::OpId elem) const {
  // Edits mostly act next to the previous one: a few entries on in the same leaf, or the one
  // before (deleting backwards).
  Place found{finger_.leaf, -1};
  if (Leaf* leaf = found.leaf) {
    for (int i = std::max(0, finger_.index - 1),
             end = std::min(leaf->n, finger_.index + kFingerReach);
         i < end && found.index < 0; i++) {
      if (leaf->entries[i].Elem() == elem) found.index = i;
    }
  }
  if (found.index < 0) {
    uint32_t number = Where().Get(elem);
    if (number == IdTable::kNone) return std::nullopt;
    found.leaf = leaves_[number];
    for (int i = 0; i < found.leaf->n && found.index < 0; i++) {
      if (found.leaf->entries[i].Elem() == elem) found.index = i;
    }
    if (found.index < 0) throw base::Panic("SeqIndex: element missing from its leaf");
  }
  // Returned from `found`: reading a place back from `finger_` just after storing it stalls.
  finger_.leaf = found.leaf;
  finger_.index = found.index;
  return found;
}

IdTable& SeqIndex::Where() const {
  if (!where_ready_) {
    for (const Leaf* leaf : leaves_) {
      for (int i = 0; i < leaf->n; i++) where_.Set(leaf->entries[i].Elem(), leaf->number);
    }
    where_ready_ = true;
  }
  return where_;
}

SeqIndex::Place SeqIndex::Locate(types::OpId elem) const {
  std::optional<Place> place = Find(elem);
  if (!place) throw base::Panic("SeqIndex: element not held");
  return *place;
}

uint64_t SeqIndex::VisibleIn(const Leaf* leaf) const {
  return leaf->parent == nullptr ? visible_ : leaf->parent->visible[leaf->slot];
}

SeqIndex::Place SeqIndex::LocateVisible(uint64_t index) const {
  // Edits mostly go on where the last one was, in the same leaf.
  if (seen_.leaf != nullptr && index >= seen_.visible_before &&
      index - seen_.visible_before < VisibleIn(seen_.leaf)) {
    return LocateVisibleIn(seen_.leaf, index - seen_.visible_before);
  }
  uint64_t wanted = index;
  Node* node = root_;
  while (!node->leaf) {
    auto* inner = static_cast<Inner*>(node);
    int i = 0;
    while (i + 1 < inner->n && index >= inner->visible[i]) index -= inner->visible[i++];
    node = inner->children[i];
  }
  auto* leaf = static_cast<Leaf*>(node);
  seen_ = {leaf, wanted - index};
  return LocateVisibleIn(leaf, index);
}

SeqIndex::Place SeqIndex::LocateVisibleIn(Leaf* leaf, uint64_t index) {
  // Visible and deleted entries alternate unpredictably; the one branch taken is the last.
  for (int i = 0; i < leaf->n; i++) {
    uint64_t visible = static_cast<bool>(leaf->entries[i].winner);
    if (index < visible) return {leaf, i};
    index -= visible;
  }
  throw base::Panic("SeqIndex: visible index out of range");
}

SeqEntry SeqIndex::VisibleAt(uint64_t index) const {
  Place place = LocateVisible(index);
  return place.leaf->entries[place.index].Entry();
}

uint64_t SeqIndex::VisibleBefore(types::OpId elem) const {
  Place place = Locate(elem);
  uint64_t count = place.leaf->VisibleCount(0, place.index);
  for (Node* node = place.leaf; node->parent != nullptr; node = node->parent) {
    Inner* parent = node->parent;
    for (int i = 0; i < node->slot; i++) count += parent->visible[i];
  }
  return count;
}

void SeqIndex::Append(SeqEntry entry) {
  Node* node = root_;
  while (!node->leaf) {
    auto* inner = static_cast<Inner*>(node);
    node = inner->children[inner->n - 1];
  }
  auto* last = static_cast<Leaf*>(node);
  InsertAt({last, last->n}, entry);
}

void SeqIndex::Fill(std::span<const SeqEntry> entries) {
  if (entries.empty()) return;
  leaves_.reserve(entries.size() / kLeafCapacity + 1);
  std::vector<Counted> level;
  level.reserve(entries.size() / kLeafCapacity + 1);
  Leaf* leaf = first_;
  for (size_t at = 0; at < entries.size();) {
    if (leaf == nullptr) {
      leaf = NewLeaf();
      static_cast<Leaf*>(level.back().node)->next = leaf;
    }
    size_t end = std::min(entries.size(), at + kLeafCapacity);
    for (; at < end; at++) {
      leaf->entries[leaf->n++] = Store(entries[at]);
    }
    uint64_t visible = leaf->VisibleCount(0, leaf->n);
    level.push_back(Counted{leaf, static_cast<uint64_t>(leaf->n), visible});
    total_ += static_cast<uint64_t>(leaf->n);
    visible_ += visible;
    leaf = nullptr;
  }
  while (level.size() > 1) level = BuildParents(level);
  root_ = level.front().node;
  finger_ = Place{nullptr, 0};
  // A sequence filled to be read may never be edited: its elements are looked up by id only
  // once an edit asks.
  where_ready_ = false;
  seen_.leaf = nullptr;
}

std::vector<SeqIndex::Counted> SeqIndex::BuildParents(const std::vector<Counted>& level) {
  std::vector<Counted> parents;
  parents.reserve(level.size() / kInnerCapacity + 1);
  for (size_t at = 0; at < level.size();) {
    auto* inner = new Inner;
    Counted up{inner, 0, 0};
    for (size_t end = std::min(level.size(), at + kInnerCapacity); at < end; at++) {
      const Counted& child = level[at];
      inner->children[inner->n] = child.node;
      inner->total[inner->n] = child.total;
      inner->visible[inner->n] = child.visible;
      child.node->parent = inner;
      child.node->slot = inner->n++;
      up.total += child.total;
      up.visible += child.visible;
    }
    parents.push_back(up);
  }
  return parents;
}

bool SeqIndex::Integrate(types::OpId after, SeqEntry entry) {
  Place place{first_, 0};
  if (!after.IsZero()) {
    std::optional<Place> found = Find(after);
    if (!found) return false;
    place = {found->leaf, found->index + 1};
  }
  for (;;) {
    if (place.index == place.leaf->n) {
      if (place.leaf->next == nullptr) break;
      place = {place.leaf->next, 0};
      continue;
    }
    if (!(place.leaf->entries[place.index].Elem() > entry.elem)) break;
    place.index++;
  }
  InsertAt(place, entry);
  return true;
}

void SeqIndex::SetWinner(types::OpId elem, OpRef winner, uint32_t text) {
  Place place = Locate(elem);
  StoredEntry& entry = place.leaf->entries[place.index];
  bool was_visible = static_cast<bool>(entry.winner);
  entry.winner = winner;
  entry.packed_text = winner ? text : 0;
  if (was_visible != static_cast<bool>(winner)) {
    AddCounts(place.leaf, 0, was_visible ? ~uint64_t{0} : 1);
  }
}

void SeqIndex::ForEach(absl::FunctionRef<bool(const SeqEntry&)> visit) const {
  for (const Leaf* leaf = first_; leaf != nullptr; leaf = leaf->next) {
    for (int i = 0; i < leaf->n; i++) {
      if (!visit(leaf->entries[i].Entry())) return;
    }
  }
}

void SeqIndex::AppendText(std::string& out) const {
  // Subtrees without a visible element are skipped whole: long deleted stretches cost nothing.
  // The height is logarithmic in the size, so the recursion stays shallow.
  struct Appender {
    static void Append(const Node* node, std::string& out) {
      if (!node->leaf) {
        const auto* inner = static_cast<const Inner*>(node);
        for (int i = 0; i < inner->n; i++) {
          if (inner->visible[i] != 0) Append(inner->children[i], out);
        }
        return;
      }
      const auto* leaf = static_cast<const Leaf*>(node);
      for (int i = 0; i < leaf->n; i++) AppendShownText(leaf->entries[i].Entry(), out);
    }
  };
  out.reserve(out.size() + visible_);
  if (visible_ != 0) Appender::Append(root_, out);
}

void SeqIndex::ForEachVisibleFrom(uint64_t from,
                                  absl::FunctionRef<bool(const SeqEntry&)> visit) const {
  if (from >= visible_) return;
  Place place = LocateVisible(from);
  for (const Leaf* leaf = place.leaf; leaf != nullptr; leaf = leaf->next) {
    for (int i = leaf == place.leaf ? place.index : 0; i < leaf->n; i++) {
      if (leaf->entries[i].winner && !visit(leaf->entries[i].Entry())) return;
    }
  }
}

void SeqIndex::InsertAt(Place place, SeqEntry entry) {
  Leaf* leaf = place.leaf;
  int index = place.index;
  if (leaf->n == kLeafCapacity) {
    // Typing inserts each element after the one before. Cut where it does, so that the next
    // ones append to the left leaf instead of shifting the entries after them, and past a full
    // leaf's end start an empty one. Elsewhere both halves keep a quarter of the entries.
    int cut =
        index == leaf->n ? index : std::clamp(index, kLeafCapacity / 4, kLeafCapacity * 3 / 4);
    Leaf* right = SplitLeaf(leaf, cut);
    if (index > cut || cut == kLeafCapacity) {
      index -= cut;
      leaf = right;
    }
  }
  std::copy_backward(leaf->entries + index, leaf->entries + leaf->n, leaf->entries + leaf->n + 1);
  leaf->entries[index] = Store(entry);
  leaf->n++;
  Where().Set(entry.elem, leaf->number);
  finger_ = {leaf, index};
  AddCounts(leaf, 1, entry.winner ? 1 : 0);
}

SeqIndex::Leaf* SeqIndex::SplitLeaf(Leaf* leaf, int cut) {
  Leaf* right = NewLeaf();
  std::copy(leaf->entries + cut, leaf->entries + leaf->n, right->entries);
  right->n = leaf->n - cut;
  leaf->n = cut;
  for (int i = 0; i < right->n; i++) Where().Set(right->entries[i].Elem(), right->number);
  right->next = leaf->next;
  leaf->next = right;
  InsertChild(leaf, right, static_cast<uint64_t>(right->n), right->VisibleCount(0, right->n));
  return right;
}

void SeqIndex::SplitInner(Inner* inner) {
  auto* right = new Inner;
  int half = inner->n / 2;
  uint64_t right_total = 0, right_visible = 0;
  for (int i = half; i < inner->n; i++) {
    int j = i - half;
    right->children[j] = inner->children[i];
    right->total[j] = inner->total[i];
    right->visible[j] = inner->visible[i];
    right->children[j]->parent = right;
    right->children[j]->slot = j;
    right_total += inner->total[i];
    right_visible += inner->visible[i];
  }
  right->n = inner->n - half;
  inner->n = half;
  InsertChild(inner, right, right_total, right_visible);
}

// Hangs `right` beside `left`, whose subtree it was cut from: the counts above stay as they are.
void SeqIndex::InsertChild(Node* left, Node* right, uint64_t right_total, uint64_t right_visible) {
  if (left->parent == nullptr) {
    auto* root = new Inner;
    root->n = 2;
    root->children[0] = left;
    root->children[1] = right;
    root->total[0] = total_ - right_total;
    root->visible[0] = visible_ - right_visible;
    root->total[1] = right_total;
    root->visible[1] = right_visible;
    left->parent = right->parent = root;
    left->slot = 0;
    right->slot = 1;
    root_ = root;
    return;
  }
  if (left->parent->n == kInnerCapacity) SplitInner(left->parent);
  Inner* parent = left->parent;
  int at = left->slot;
  parent->total[at] -= right_total;
  parent->visible[at] -= right_visible;
  for (int i = parent->n; i > at + 1; i--) {
    parent->children[i] = parent->children[i - 1];
    parent->total[i] = parent->total[i - 1];
    parent->visible[i] = parent->visible[i - 1];
    parent->children[i]->slot = i;
  }
  parent->children[at + 1] = right;
  parent->total[at + 1] = right_total;
  parent->visible[at + 1] = right_visible;
  parent->n++;
  right->parent = parent;
  right->slot = at + 1;
}

// The deltas are added modulo 2^64, so a decrement is passed as its two's complement.
void SeqIndex::AddCounts(Leaf* leaf, uint64_t total_delta, uint64_t visible_delta) {
  // A change inside the seen leaf leaves the count before it as it was; one elsewhere may not.
  if (visible_delta != 0 && leaf != seen_.leaf) seen_.leaf = nullptr;
  Node* node = leaf;
  total_ += total_delta;
  visible_ += visible_delta;
  for (; node->parent != nullptr; node = node->parent) {
    node->parent->total[node->slot] += total_delta;
    node->parent->visible[node->slot] += visible_delta;
  }
}

}  // namespace tavry::crdt::opset
