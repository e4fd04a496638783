#include "crdt/opset/seq_index.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>

#include "base/panic.h"
#include "crdt/opset/compact_store.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::opset {
namespace {

constexpr int kLeafCapacity = 64;
constexpr int kInnerCapacity = 32;
constexpr int kFingerReach = 8;

// The winner reference is kept as its bits: runs use a form of them no reference takes.
static_assert(alignof(Op) >= 4 && sizeof(OpRef) == sizeof(uint64_t));

StoredEntry Store(const SeqEntry& e) {
  return {e.elem.counter, e.elem.actor_idx, e.winner ? e.text : 0,
          std::bit_cast<uint64_t>(e.winner)};
}

// The number of set bits. The tree is built for x86-64 without POPCNT, where std::popcount is a
// library call.
uint32_t CountBits(uint32_t x) {
  x -= (x >> 1) & 0x55555555u;
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  return (((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// Makes `e` a run of `len` elements from its counter on, visible where `word` has bits set. A
// run without a visible element has no base.
void SetRun(StoredEntry& e, uint32_t base, uint32_t len, uint32_t word) {
  e.word = word;
  e.ref = uint64_t{word != 0 ? base : 0} << 32 | uint64_t{CountBits(word)} << 16 |
          uint64_t{len} << 8 | StoredEntry::kRunTag;
}

// The bits below bit `k`.
uint32_t Below(uint32_t k) { return k >= 32 ? ~0u : (1u << k) - 1; }

}  // namespace

uint32_t StoredEntry::VisibleCount() const {
  return IsRun() ? static_cast<uint32_t>(ref >> 16) & 0xFF : ref != 0;
}

OpRef StoredEntry::WinnerAt(uint32_t k) const {
  if (!IsRun()) return std::bit_cast<OpRef>(ref);
  return (word >> k & 1) != 0 ? OpRef::Compact(Base() + k) : OpRef();
}

SeqEntry StoredEntry::EntryAt(uint32_t k, const CompactStore* store) const {
  if (!IsRun()) return {ElemAt(k), std::bit_cast<OpRef>(ref), word};
  OpRef winner = WinnerAt(k);
  return {ElemAt(k), winner, winner ? store->Text(winner.index()) : 0};
}

void AppendShownText(const SeqEntry& e, std::string& out) {
  if (e.text != 0) {
    for (uint32_t bytes = e.text; bytes != 0; bytes >>= 8) out += static_cast<char>(bytes & 0xFF);
  } else if (e.winner && !e.winner.IsCompact() && !IsMake(e.winner.full()->action) &&
             e.winner.full()->value.Type() == types::ScalarType::kString) {
    out += e.winner.full()->value.Str();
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
    for (int i = from; i < to; i++) count += entries[i].VisibleCount();
    return count;
  }
  uint64_t TotalCount(int from, int to) const {
    uint64_t count = 0;
    for (int i = from; i < to; i++) count += entries[i].Len();
    return count;
  }
};

struct SeqIndex::Inner : Node {
  Inner() : Node(false) {}
  Node* children[kInnerCapacity];
  uint64_t total[kInnerCapacity];
  uint64_t visible[kInnerCapacity];
};

SeqIndex::SeqIndex(const CompactStore* store) : store_(store), root_(nullptr), first_(nullptr) {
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
  return place ? place->leaf->entries[place->index].WinnerAt(place->off) : OpRef();
}

std::optional<SeqIndex::Place> SeqIndex::Find(types::OpId elem) const {
  // Edits mostly act next to the previous one: a few entries on in the same leaf, or the one
  // before (deleting backwards).
  Place found{finger_.leaf, -1};
  if (Leaf* leaf = found.leaf) {
    for (int i = std::max(0, finger_.index - 1),
             end = std::min(leaf->n, finger_.index + kFingerReach);
         i < end && found.index < 0; i++) {
      if (leaf->entries[i].Holds(elem)) found.index = i;
    }
  }
  if (found.index < 0) {
    uint32_t number = Where().Get(elem);
    if (number == IdTable::kNone) return std::nullopt;
    found.leaf = leaves_[number];
    for (int i = 0; i < found.leaf->n && found.index < 0; i++) {
      if (found.leaf->entries[i].Holds(elem)) found.index = i;
    }
    if (found.index < 0) throw base::Panic("SeqIndex: element missing from its leaf");
  }
  found.off = static_cast<uint32_t>(elem.counter - found.leaf->entries[found.index].counter);
  // Returned from `found`: reading a place back from `finger_` just after storing it stalls.
  finger_ = found;
  return found;
}

IdTable& SeqIndex::Where() const {
  if (!where_ready_) {
    for (const Leaf* leaf : leaves_) {
      for (int i = 0; i < leaf->n; i++) {
        const StoredEntry& e = leaf->entries[i];
        for (uint32_t k = 0; k < e.Len(); k++) where_.Set(e.ElemAt(k), leaf->number);
      }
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
  // Edits mostly go on where the last one was, in the same leaf. The element found is the finger:
  // an edit at an index acts next to it, and after a load that finds it without building the
  // table of every element's leaf.
  if (seen_.leaf != nullptr && index >= seen_.visible_before &&
      index - seen_.visible_before < VisibleIn(seen_.leaf)) {
    return finger_ = LocateVisibleIn(seen_.leaf, index - seen_.visible_before);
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
  return finger_ = LocateVisibleIn(leaf, index);
}

SeqIndex::Place SeqIndex::LocateVisibleIn(Leaf* leaf, uint64_t index) {
  // Visible and deleted entries alternate unpredictably; the one branch taken is the last.
  for (int i = 0; i < leaf->n; i++) {
    uint64_t visible = leaf->entries[i].VisibleCount();
    if (index < visible) {
      // The index'th set bit of a run; 0 for one element.
      uint32_t bits = leaf->entries[i].word;
      for (; index > 0; index--) bits &= bits - 1;
      uint32_t off = leaf->entries[i].IsRun() ? static_cast<uint32_t>(std::countr_zero(bits)) : 0;
      return {leaf, i, off};
    }
    index -= visible;
  }
  throw base::Panic("SeqIndex: visible index out of range");
}

SeqEntry SeqIndex::VisibleAt(uint64_t index) const {
  Place place = LocateVisible(index);
  return place.leaf->entries[place.index].EntryAt(place.off, store_);
}

uint64_t SeqIndex::VisibleBefore(types::OpId elem) const {
  Place place = Locate(elem);
  const StoredEntry& e = place.leaf->entries[place.index];
  uint64_t count = place.leaf->VisibleCount(0, place.index);
  if (e.IsRun()) count += CountBits(e.word & Below(place.off));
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
  InsertAt({last, last->n, 0}, entry);
}

void SeqIndex::Fill(std::span<const SeqEntry> entries) {
  Filler filler(*this);
  filler.Add(entries);
  filler.Finish();
}

SeqIndex::Filler::Filler(SeqIndex& seq) : seq_(seq), leaf_(seq.first_) {}

void SeqIndex::Filler::Add(std::span<const SeqEntry> entries) {
  for (const SeqEntry& entry : entries) {
    if (leaf_->n > 0 && seq_.Extend(leaf_->entries[leaf_->n - 1], entry)) continue;
    if (leaf_->n == kLeafCapacity) {
      Close();
      Leaf* next = seq_.NewLeaf();
      leaf_->next = next;
      leaf_ = next;
    }
    leaf_->entries[leaf_->n++] = Store(entry);
  }
}

void SeqIndex::Filler::Close() {
  uint64_t total = leaf_->TotalCount(0, leaf_->n);
  uint64_t visible = leaf_->VisibleCount(0, leaf_->n);
  level_.push_back(Counted{leaf_, total, visible});
  seq_.total_ += total;
  seq_.visible_ += visible;
}

void SeqIndex::Filler::Finish() {
  if (leaf_->n == 0) return;  // nothing was added
  Close();
  while (level_.size() > 1) level_ = BuildParents(level_);
  seq_.root_ = level_.front().node;
  seq_.finger_ = Place{nullptr, 0};
  // A sequence filled to be read may never be edited: its elements are looked up by id only
  // once an edit asks.
  seq_.where_ready_ = false;
  seq_.seen_.leaf = nullptr;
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
  // The position just after an element, in its own leaf: typing extends the run it ends.
  auto past = [](Place p) -> Place {
    if (p.off + 1 < p.leaf->entries[p.index].Len()) return {p.leaf, p.index, p.off + 1};
    return {p.leaf, p.index + 1, 0};
  };
  Place place{first_, 0, 0};
  if (!after.IsZero()) {
    std::optional<Place> found = Find(after);
    if (!found) return false;
    place = past(*found);
  }
  for (Place next = place;;) {
    if (next.index == next.leaf->n) {
      if (next.leaf->next == nullptr) break;
      next = {next.leaf->next, 0, 0};
      continue;
    }
    if (!(next.leaf->entries[next.index].ElemAt(next.off) > entry.elem)) break;
    next = place = past(next);
  }
  if (place.off > 0) place = CutRun(place);
  InsertAt(place, entry);
  return true;
}

void SeqIndex::SetWinner(types::OpId elem, OpRef winner, uint32_t text) {
  Place place = Locate(elem);
  StoredEntry* entry = &place.leaf->entries[place.index];
  bool was_visible = static_cast<bool>(entry->WinnerAt(place.off));
  if (entry->IsRun()) {
    uint32_t bit = 1u << place.off;
    uint32_t others = entry->word & ~bit;
    std::optional<uint64_t> base = RunBase(winner, place.off);
    bool fits = base && (*base == kAnyBase || others == 0 || *base == entry->Base());
    if (fits) {
      uint32_t run_base = *base != kAnyBase ? static_cast<uint32_t>(*base) : entry->Base();
      SetRun(*entry, run_base, entry->Len(), winner ? others | bit : others);
    } else {
      // The element leaves the run, as one element on its own.
      if (place.off + 1 < entry->Len()) {
        CutRun({place.leaf, place.index, place.off + 1});
        place = Locate(elem);
      }
      if (place.off > 0) place = CutRun(place);
      entry = &place.leaf->entries[place.index];
      *entry = Store(SeqEntry{elem, winner, text});
    }
  } else {
    *entry = Store(SeqEntry{elem, winner, text});
  }
  if (was_visible != static_cast<bool>(winner)) {
    AddCounts(place.leaf, 0, was_visible ? ~uint64_t{0} : 1);
  }
}

void SeqIndex::ForEach(absl::FunctionRef<bool(const SeqEntry&)> visit) const {
  for (const Leaf* leaf = first_; leaf != nullptr; leaf = leaf->next) {
    for (int i = 0; i < leaf->n; i++) {
      for (uint32_t k = 0; k < leaf->entries[i].Len(); k++) {
        if (!visit(leaf->entries[i].EntryAt(k, store_))) return;
      }
    }
  }
}

void SeqIndex::AppendText(std::string& out) const {
  // Subtrees without a visible element are skipped whole: long deleted stretches cost nothing.
  // The height is logarithmic in the size, so the recursion stays shallow.
  struct Appender {
    static void Append(const Node* node, const CompactStore* store, std::string& out) {
      if (!node->leaf) {
        const auto* inner = static_cast<const Inner*>(node);
        for (int i = 0; i < inner->n; i++) {
          if (inner->visible[i] != 0) Append(inner->children[i], store, out);
        }
        return;
      }
      const auto* leaf = static_cast<const Leaf*>(node);
      for (int i = 0; i < leaf->n; i++) {
        const StoredEntry& e = leaf->entries[i];
        if (!e.IsRun()) {
          AppendShownText(e.EntryAt(0, store), out);
          continue;
        }
        for (uint32_t bits = e.word; bits != 0; bits &= bits - 1) {
          uint32_t k = static_cast<uint32_t>(std::countr_zero(bits));
          for (uint32_t text = store->Text(e.Base() + k); text != 0; text >>= 8) {
            out += static_cast<char>(text & 0xFF);
          }
        }
      }
    }
  };
  out.reserve(out.size() + visible_);
  if (visible_ != 0) Appender::Append(root_, store_, out);
}

void SeqIndex::ForEachVisibleFrom(uint64_t from,
                                  absl::FunctionRef<bool(const SeqEntry&)> visit) const {
  if (from >= visible_) return;
  Place place = LocateVisible(from);
  for (const Leaf* leaf = place.leaf; leaf != nullptr; leaf = leaf->next) {
    for (int i = leaf == place.leaf ? place.index : 0; i < leaf->n; i++) {
      const StoredEntry& e = leaf->entries[i];
      for (uint32_t k = leaf == place.leaf && i == place.index ? place.off : 0; k < e.Len(); k++) {
        if (e.WinnerAt(k) && !visit(e.EntryAt(k, store_))) return;
      }
    }
  }
}

void SeqIndex::InsertAt(Place place, SeqEntry entry) {
  if (place.index > 0) {
    StoredEntry& before = place.leaf->entries[place.index - 1];
    if (Extend(before, entry)) {
      NoteLeaf(entry.elem, place.leaf->number);
      finger_ = {place.leaf, place.index - 1, before.Len() - 1};
      AddCounts(place.leaf, 1, entry.winner ? 1 : 0);
      return;
    }
  }
  place = MakeRoom(place, false);
  Leaf* leaf = place.leaf;
  int index = place.index;
  std::copy_backward(leaf->entries + index, leaf->entries + leaf->n, leaf->entries + leaf->n + 1);
  leaf->entries[index] = Store(entry);
  leaf->n++;
  NoteLeaf(entry.elem, leaf->number);
  finger_ = {leaf, index, 0};
  AddCounts(leaf, 1, entry.winner ? 1 : 0);
}

bool SeqIndex::Extend(StoredEntry& e, const SeqEntry& entry) const {
  uint32_t len = e.Len();
  if (store_ == nullptr || len == StoredEntry::kMaxRun || entry.elem.actor_idx != e.actor_idx ||
      entry.elem.counter <= e.counter || entry.elem.counter - e.counter != len) {
    return false;
  }
  // Both the run so far and the new element must be compact winners at one step apart.
  uint64_t base = kAnyBase, visible = 0;
  if (e.IsRun()) {
    if (e.word != 0) base = e.Base();
    visible = e.word;
  } else {
    std::optional<uint64_t> first = RunBase(std::bit_cast<OpRef>(e.ref), 0);
    if (!first) return false;
    base = *first;
    visible = e.ref != 0;
  }
  std::optional<uint64_t> next = RunBase(entry.winner, len);
  if (!next) return false;
  if (*next != kAnyBase) {
    if (base != kAnyBase && base != *next) return false;
    base = *next;
    visible |= uint64_t{1} << len;
  }
  SetRun(e, static_cast<uint32_t>(base), len + 1, static_cast<uint32_t>(visible));
  return true;
}

std::optional<uint64_t> SeqIndex::RunBase(OpRef winner, uint32_t k) {
  if (!winner) return kAnyBase;
  if (!winner.IsCompact() || winner.index() < k) return std::nullopt;
  return winner.index() - k;
}

SeqIndex::Place SeqIndex::MakeRoom(Place place, bool at_entry) {
  Leaf* leaf = place.leaf;
  if (leaf->n < kLeafCapacity) return place;
  // Typing inserts each element after the one before. Cut where it does, so that the next ones
  // append to the left leaf instead of shifting the entries after them, and past a full leaf's
  // end start an empty one. Elsewhere both halves keep a quarter of the entries.
  int index = place.index;
  int cut = !at_entry && index == leaf->n
                ? index
                : std::clamp(index, kLeafCapacity / 4, kLeafCapacity * 3 / 4);
  Leaf* right = SplitLeaf(leaf, cut);
  if (index > cut || (at_entry && index == cut) || cut == kLeafCapacity) {
    place.index -= cut;
    place.leaf = right;
  }
  return place;
}

SeqIndex::Place SeqIndex::CutRun(Place place) {
  place = MakeRoom(place, true);
  Leaf* leaf = place.leaf;
  int i = place.index;
  std::copy_backward(leaf->entries + i + 1, leaf->entries + leaf->n, leaf->entries + leaf->n + 1);
  leaf->n++;
  StoredEntry& left = leaf->entries[i];
  StoredEntry& right = leaf->entries[i + 1];
  uint32_t off = place.off, len = left.Len();
  right.counter = left.counter + off;
  right.actor_idx = left.actor_idx;
  // Where the right part has a visible element, its index fits.
  SetRun(right, left.Base() + off, len - off, left.word >> off);
  SetRun(left, left.Base(), off, left.word & Below(off));
  return {leaf, i + 1, 0};
}

SeqIndex::Leaf* SeqIndex::SplitLeaf(Leaf* leaf, int cut) {
  Leaf* right = NewLeaf();
  std::copy(leaf->entries + cut, leaf->entries + leaf->n, right->entries);
  right->n = leaf->n - cut;
  leaf->n = cut;
  for (int i = 0; i < right->n; i++) {
    const StoredEntry& e = right->entries[i];
    for (uint32_t k = 0; k < e.Len(); k++) NoteLeaf(e.ElemAt(k), right->number);
  }
  right->next = leaf->next;
  leaf->next = right;
  InsertChild(leaf, right, right->TotalCount(0, right->n), right->VisibleCount(0, right->n));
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
