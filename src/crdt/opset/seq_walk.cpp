#include "crdt/opset/seq_walk.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace tavry::crdt::opset {
namespace {

bool NoSuccCovered(std::span<const OpId> succ, const Clock& clock) {
  return std::none_of(succ.begin(), succ.end(), [&](const OpId& s) { return clock.Covers(s); });
}

bool VisibleAt(const Op& op, const Clock* clock) {
  if (clock == nullptr) return op.IsVisible();
  return clock->Covers(op.id) && op.action != Action::kDelete && NoSuccCovered(op.succ, *clock);
}

bool VisibleAt(const CompactOp& op, const Clock* clock) {
  if (clock == nullptr) return op.IsVisible();
  return op.IsInsert() && clock->Covers(op.Id()) && !(op.HasSucc() && clock->Covers(op.Succ()));
}

// One sequence op as the walk reads it: 40 bytes, as the walk passes over every op of a long
// text several times.
struct WalkOp {
  WalkOp(OpId key, OpId id, bool insert, bool visible, OpRef ref, uint32_t text)
      : key_counter(key.counter),
        id_counter(id.counter),
        key_actor(key.actor_idx),
        id_actor(id.actor_idx),
        ref(ref),
        text(text),
        insert(insert),
        visible(visible) {}

  OpId Key() const { return {key_counter, key_actor}; }
  OpId Id() const { return {id_counter, id_actor}; }

  uint64_t key_counter, id_counter;
  uint32_t key_actor, id_actor;
  OpRef ref;
  uint32_t text;  // what the op shows (TextOf), when visible
  bool insert;
  bool visible;  // and able to hold the element it is keyed at
};
static_assert(sizeof(WalkOp) <= 40);

WalkOp WalkOpOf(const CompactOp& op, uint32_t index, const Clock* clock) {
  return WalkOp(op.KeyElem(), op.Id(), op.IsInsert(), VisibleAt(op, clock), OpRef::Compact(index),
                op.Text());
}

bool WalkOrderLess(const WalkOp& a, const WalkOp& b) {
  return a.Key() != b.Key() ? a.Key() < b.Key() : a.Id() < b.Id();
}

// The element table is made only while it stays within this many cells per insert (and
// kSlack more), so that neither a counter nor an actor index the input merely claims sizes it.
constexpr uint64_t kSlackFactor = 4;
constexpr uint64_t kSlack = 1024;

// The inserts among the walk's ops, counted as the ops are taken: how many, and each actor's
// highest counter. Counters are kept only below a bound set by the ops stored.
struct InsertCounts {
  explicit InsertCounts(uint64_t stored) : bound(kSlackFactor * stored + kSlack) {}

  void Add(OpId id) {
    inserts++;
    highest = std::max({highest, uint64_t{id.actor_idx}, id.counter});
    if (!fits || highest >= bound) {
      fits = false;
      return;
    }
    if (id.actor_idx >= sizes.size()) sizes.resize(id.actor_idx + 1, 0);
    sizes[id.actor_idx] = std::max(sizes[id.actor_idx], id.counter + 1);
  }

  uint64_t bound;
  size_t inserts = 0;
  uint64_t highest = 0;         // actor index or counter
  bool fits = true;             // every actor index and counter lies below `bound`
  std::vector<uint64_t> sizes;  // each actor's highest counter plus one, while `fits`
};

struct SeqOps {
  std::vector<WalkOp> ops;
  InsertCounts inserts;
  // The compact ops are walked straight from the store, in store order, and `ops` is empty:
  // no full op of the sequence is covered and the store is in tree order, as a loaded text's is.
  bool in_store = false;
};

bool CoveredCompact(const CompactOp& op, const Clock* clock) {
  return !op.IsPromoted() && (clock == nullptr || clock->Covers(op.Id()));
}

// Whether the compact ops the clock covers lie in tree order in the store, counting their
// inserts into `inserts` as it goes (complete only when true).
bool StoreInTreeOrder(const OpTree& tree, const Clock* clock, InsertCounts& inserts) {
  bool any = false;
  OpId last_key, last_id;
  for (uint32_t i = 0; i < tree.compact.Size(); i++) {
    const CompactOp& op = tree.compact[i];
    if (!CoveredCompact(op, clock)) continue;
    OpId key = op.KeyElem(), id = op.Id();
    if (any && (key != last_key ? key < last_key : id < last_id)) return false;
    any = true;
    last_key = key;
    last_id = id;
    if (op.IsInsert()) inserts.Add(id);
  }
  return true;
}

// The sequence ops the clock covers, in tree order.
SeqOps SeqOpsOf(const OpTree& tree, const Clock* clock) {
  SeqOps out{{}, InsertCounts(tree.ops.size() + tree.compact.Size())};
  std::vector<WalkOp>& ops = out.ops;
  for (const Op* op : tree.ops) {
    if (!op->key.IsSeq() || (clock != nullptr && !clock->Covers(op->id))) continue;
    bool visible = op->CanHoldElement() && VisibleAt(*op, clock);
    ops.emplace_back(op->key.elem_id, op->id, op->insert, visible, OpRef::Full(op),
                     visible ? PackedTextOf(*op) : 0);
    if (op->insert) out.inserts.Add(op->id);
  }
  size_t full = ops.size();
  if (full == 0) {
    if (StoreInTreeOrder(tree, clock, out.inserts)) {
      out.in_store = true;
      return out;
    }
    out.inserts = InsertCounts(tree.ops.size() + tree.compact.Size());
  }
  ops.reserve(full + tree.compact_live);
  // A loaded document's compact ops arrive in tree order already: checking, as they are taken,
  // is far cheaper than sorting.
  bool sorted = true;
  for (uint32_t i = 0; i < tree.compact.Size(); i++) {
    const CompactOp& op = tree.compact[i];
    if (!CoveredCompact(op, clock)) continue;
    WalkOp walk = WalkOpOf(op, i, clock);
    sorted = sorted && (ops.size() == full || !WalkOrderLess(walk, ops.back()));
    ops.push_back(walk);
    if (op.IsInsert()) out.inserts.Add(op.Id());
  }
  auto middle = ops.begin() + static_cast<ptrdiff_t>(full);
  if (!sorted) std::sort(middle, ops.end(), WalkOrderLess);
  if (full > 0) std::inplace_merge(ops.begin(), middle, ops.end(), WalkOrderLess);
  return out;
}

// 32 bytes: the walk visits the elements in document order, far from the order they were made.
struct Element {
  explicit Element(OpId id) : counter(id.counter), actor(id.actor_idx) {}

  OpId Id() const { return {counter, actor}; }
  bool Visited() const { return children_begin == kVisited; }
  // Marks the element visited and gives the run of its children.
  std::pair<uint32_t, uint32_t> Visit() {
    return {std::exchange(children_begin, kVisited), std::exchange(children_end, 0)};
  }

  static constexpr uint32_t kVisited = UINT32_MAX;

  uint64_t counter;
  OpRef winner{};
  uint32_t actor;
  uint32_t text = 0;  // the winner's (TextOf), kept so that the walk reads no op again
  // The inserts made after this element: a run of `edges`, in ascending id order; kVisited once
  // the walk reached it.
  uint32_t children_begin = 0;
  uint32_t children_end = 0;
};
static_assert(sizeof(Element) <= 32);

// A second candidate for one element is rare (a concurrent update of a list element), so the
// winner's id is read from its op rather than kept.
void Consider(const OpTree& tree, Element& element, const WalkOp& op) {
  if (!element.winner || tree.IdOf(element.winner) < op.Id()) {
    element.winner = op.ref;
    element.text = op.text;
  }
}

// Element ids to slots in the walk's element vector. Counters run densely from 1 per actor, so
// when the inserts' counters fill most of their range a table indexed by actor and counter does
// the work with no hashing; counters the input merely claims (far above the number of inserts)
// fall back to a hash map, so no table is sized by them.
class ElementSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit ElementSlots(const InsertCounts& counts) : inserts_(counts.inserts) {
    uint64_t most_cells = kSlackFactor * inserts_ + kSlack;
    dense_ = counts.fits && counts.highest < most_cells;
    const std::vector<uint64_t>& sizes = counts.sizes;
    if (dense_) {
      begins_.reserve(sizes.size() + 1);
      begins_.push_back(0);
      for (uint64_t size : sizes) begins_.push_back(begins_.back() + size);
      dense_ = begins_.back() <= most_cells;
    }
    if (dense_) {
      table_.assign(begins_.back(), kNone);
    } else {
      map_.reserve(inserts_);
    }
  }

  size_t inserts() const { return inserts_; }

  // The slot held for `id`, else kNone.
  uint32_t Find(OpId id) const {
    if (!dense_) {
      auto it = map_.find(id);
      return it == map_.end() ? kNone : it->second;
    }
    uint32_t* cell = Cell(id);
    return cell == nullptr ? kNone : *cell;
  }

  // Holds `slot` for `id` unless a slot is held already; returns the slot held and whether it
  // is `slot`. REQUIRES: `id` is the id of an insert the table was built from.
  std::pair<uint32_t, bool> Add(OpId id, uint32_t slot) {
    if (!dense_) {
      auto [it, fresh] = map_.try_emplace(id, slot);
      return {it->second, fresh};
    }
    uint32_t& cell = *Cell(id);
    if (cell != kNone) return {cell, false};
    cell = slot;
    return {slot, true};
  }

 private:
  // Null for an id outside the table.
  uint32_t* Cell(OpId id) const {
    if (id.actor_idx + size_t{1} >= begins_.size()) return nullptr;
    uint64_t begin = begins_[id.actor_idx];
    if (id.counter >= begins_[id.actor_idx + 1] - begin) return nullptr;
    return &table_[begin + id.counter];
  }

  size_t inserts_ = 0;
  bool dense_ = true;
  // Where each actor's cells begin, then where the last actor's end.
  std::vector<uint64_t> begins_;
  mutable std::vector<uint32_t> table_;
  absl::flat_hash_map<OpId, uint32_t> map_;
};

// One insert: the element it follows and the slot of the element it makes.
struct Edge {
  OpId after;
  uint32_t slot;
};

}  // namespace

// The ops arrive sorted by (key, id), so the inserts after one element form one run of `edges`
// in ascending id order: the walk takes each run backwards for greatest-first, and never sorts or
// searches the edges. Elements live in a vector; the map only turns ids into slots.
SeqWalk WalkSequence(const OpTree& tree, const Clock* clock) {
  SeqWalk out;
  SeqOps seq_ops = SeqOpsOf(tree, clock);
  std::vector<Element> elements;
  ElementSlots slot_of(seq_ops.inserts);
  std::vector<Edge> edges;
  edges.reserve(slot_of.inserts());
  elements.reserve(slot_of.inserts());
  auto take = [&](const WalkOp& op) {
    if (op.insert) {
      auto [slot, fresh] = slot_of.Add(op.Id(), static_cast<uint32_t>(elements.size()));
      if (fresh) {
        elements.emplace_back(op.Id());
      } else {
        Element& again = elements[slot];
        again.winner = OpRef();
        again.text = 0;
        out.regular = false;
      }
      OpId after = op.Key();
      if (!after.IsZero() && !(after < op.Id())) out.regular = false;
      edges.push_back(Edge{after, slot});
      if (op.visible) Consider(tree, elements[slot], op);
    } else if (uint32_t slot = slot_of.Find(op.Key()); slot != ElementSlots::kNone) {
      if (op.visible) Consider(tree, elements[slot], op);
    } else if (!op.Key().IsZero()) {
      out.regular = false;  // keyed at an element that does not exist
    }
  };
  if (seq_ops.in_store) {
    for (uint32_t i = 0; i < tree.compact.Size(); i++) {
      const CompactOp& op = tree.compact[i];
      if (!CoveredCompact(op, clock)) continue;
      take(WalkOpOf(op, i, clock));
    }
  } else {
    for (const WalkOp& op : seq_ops.ops) take(op);
  }
  // Hang each run of edges on the element it follows; the head's run is kept apart.
  uint32_t head_begin = 0, head_end = 0;
  for (uint32_t begin = 0; begin < edges.size();) {
    uint32_t end = begin + 1;
    while (end < edges.size() && edges[end].after == edges[begin].after) end++;
    if (edges[begin].after.IsZero()) {
      head_begin = begin;
      head_end = end;
    }
    // An element may carry the zero id itself; it is then followed by the head's run again.
    if (uint32_t slot = slot_of.Find(edges[begin].after); slot != ElementSlots::kNone) {
      elements[slot].children_begin = begin;
      elements[slot].children_end = end;
    }
    begin = end;
  }
  std::vector<uint32_t> stack;
  auto push_children = [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; i++) stack.push_back(edges[i].slot);
  };
  push_children(head_begin, head_end);
  out.elements.reserve(elements.size());
  while (!stack.empty()) {
    Element& element = elements[stack.back()];
    stack.pop_back();
    if (element.Visited()) continue;
    auto [children_begin, children_end] = element.Visit();
    out.elements.push_back(SeqEntry{element.Id(), element.winner, element.text});
    push_children(children_begin, children_end);
  }
  if (out.elements.size() != elements.size()) out.regular = false;
  return out;
}

std::vector<SeqEntry> VisibleOf(const std::vector<SeqEntry>& elements) {
  std::vector<SeqEntry> out;
  for (const SeqEntry& e : elements) {
    if (e.winner) out.push_back(e);
  }
  return out;
}

}  // namespace tavry::crdt::opset
