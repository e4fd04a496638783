#include "crdt/opset/seq_walk.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "crdt/opset/id_table.h"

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

// The element table grows only while it stays within this many cells per stored op (and kSlack
// more), so that neither a counter nor an actor index the input merely claims sizes it.
constexpr uint64_t kSlackFactor = 4;
constexpr uint64_t kSlack = 1024;

bool CoveredCompact(const CompactOp& op, const Clock* clock) {
  return !op.IsPromoted() && (clock == nullptr || clock->Covers(op.Id()));
}

bool HasCoveredFullSeqOp(const OpTree& tree, const Clock* clock) {
  return std::any_of(tree.ops.begin(), tree.ops.end(), [&](const Op* op) {
    return op->key.IsSeq() && (clock == nullptr || clock->Covers(op->id));
  });
}

// Hands the compact ops the clock covers to `take` straight from the store, while they lie in
// tree order there, as a loaded text's do; false, part way, once one does not.
template <typename Take>
bool TakeFromStore(const OpTree& tree, const Clock* clock, Take&& take) {
  bool any = false;
  OpId last_key, last_id;
  return tree.Compact().ForEachFrom(0, [&](const CompactOp& op, uint32_t index) {
    if (!CoveredCompact(op, clock)) return true;
    OpId key = op.KeyElem(), id = op.Id();
    if (any && (key != last_key ? key < last_key : id < last_id)) return false;
    any = true;
    last_key = key;
    last_id = id;
    take(WalkOpOf(op, index, clock));
    return true;
  });
}

// The sequence ops the clock covers, in tree order.
std::vector<WalkOp> SeqOpsOf(const OpTree& tree, const Clock* clock) {
  std::vector<WalkOp> ops;
  for (const Op* op : tree.ops) {
    if (!op->key.IsSeq() || (clock != nullptr && !clock->Covers(op->id))) continue;
    bool visible = op->CanHoldElement() && VisibleAt(*op, clock);
    ops.emplace_back(op->key.ElemId(), op->id, op->insert, visible, OpRef::Full(op),
                     visible ? PackedTextOf(*op) : 0);
  }
  size_t full = ops.size();
  ops.reserve(full + tree.CompactLive());
  // Compact ops often lie in tree order already: checking, as they are taken, is far cheaper
  // than sorting.
  bool sorted = true;
  tree.Compact().ForEachFrom(0, [&](const CompactOp& op, uint32_t index) {
    if (!CoveredCompact(op, clock)) return true;
    WalkOp walk = WalkOpOf(op, index, clock);
    sorted = sorted && (ops.size() == full || !WalkOrderLess(walk, ops.back()));
    ops.push_back(walk);
    return true;
  });
  auto middle = ops.begin() + static_cast<ptrdiff_t>(full);
  if (!sorted) std::sort(middle, ops.end(), WalkOrderLess);
  if (full > 0) std::inplace_merge(ops.begin(), middle, ops.end(), WalkOrderLess);
  return ops;
}

// 32 bytes: the walk visits the elements in document order, far from the order they were made.
struct Element {
  explicit Element(OpId id) : counter(id.counter), actor(id.actor_idx) {}

  OpId Id() const { return {counter, actor}; }
  bool Visited() const { return children_begin == kVisited; }
  // Its one child is the element in the next slot, which the walk takes straight after it.
  bool Linked() const { return children_begin == kLinked; }
  void Link() { children_begin = kLinked; }
  void Unlink() { children_begin = 0; }
  // Marks the element visited and gives the run of its children.
  std::pair<uint32_t, uint32_t> Visit() {
    return {std::exchange(children_begin, kVisited), std::exchange(children_end, 0)};
  }

  static constexpr uint32_t kVisited = UINT32_MAX;
  static constexpr uint32_t kLinked = UINT32_MAX - 1;

  uint64_t counter;
  OpRef winner{};
  uint32_t actor;
  uint32_t text = 0;  // the winner's (TextOf), kept so that the walk reads no op again
  // The inserts made after this element: a run of `edges`, in ascending id order; kLinked while
  // its one child is linked to it; kVisited once the walk reached it.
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

// Element ids to slots in the walk's element vector. Each actor's counters run densely, from 1
// for a document's first writer and from where the document stood for each writer after it (a
// note opened in many sessions has many), so while the inserts' counters fill most of the range
// each actor's row spans, a table indexed by actor and counter does the work with no hashing,
// growing as they come; once it would pass its bound (counters the input merely claims, far
// apart or far above the number of ops), its slots move to an IdTable.
class ElementSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // `stored`: the number of ops the walk may take.
  explicit ElementSlots(uint64_t stored) : most_cells_(kSlackFactor * stored + kSlack) {}

  // The slot held for `id`, else kNone.
  uint32_t Find(OpId id) const {
    if (!dense_) return map_.Get(id);
    const uint32_t* cell = CellOf(id);
    return cell != nullptr ? *cell : kNone;
  }

  // Holds `slot` for `id` unless a slot is held already; returns the slot held and whether it
  // is `slot`.
  std::pair<uint32_t, bool> Add(OpId id, uint32_t slot) {
    if (dense_) {
      uint32_t* cell = CellOf(id);
      if (cell == nullptr && Reach(id)) cell = CellOf(id);
      if (cell != nullptr) {
        if (*cell != kNone) return {*cell, false};
        *cell = slot;
        return {slot, true};
      }
      ToMap();
    }
    if (uint32_t held = map_.Get(id); held != kNone) return {held, false};
    map_.Set(id, slot);
    return {slot, true};
  }

 private:
  // One actor's cells, for the counters from `base` on.
  struct Row {
    uint64_t base = 0;
    std::vector<uint32_t> cells;
  };
  // An actor's row costs about as much as this many cells.
  static constexpr uint64_t kRowCells = sizeof(Row) / sizeof(uint32_t);

  const uint32_t* CellOf(OpId id) const {
    if (id.actor_idx >= rows_.size()) return nullptr;
    const Row& row = rows_[id.actor_idx];
    uint64_t at = id.counter - row.base;  // wraps to far past the row below its base
    return at < row.cells.size() ? &row.cells[at] : nullptr;
  }
  uint32_t* CellOf(OpId id) {
    return const_cast<uint32_t*>(static_cast<const ElementSlots*>(this)->CellOf(id));
  }

  // Grows the table to hold a cell for `id`, doubling a row towards it where the bound allows;
  // false when even the cells from the row to it would pass the bound. REQUIRES: no cell for id.
  bool Reach(OpId id) {
    if (id.actor_idx >= most_cells_ || id.counter == UINT64_MAX) return false;
    uint64_t rows = std::max<uint64_t>(rows_.size(), uint64_t{id.actor_idx} + 1);
    const Row* had = id.actor_idx < rows_.size() ? &rows_[id.actor_idx] : nullptr;
    uint64_t old = had != nullptr ? had->cells.size() : 0;
    // The counters the row must span: [low, high).
    uint64_t low = old == 0 ? id.counter : std::min(id.counter, had->base);
    uint64_t high = old == 0 ? id.counter + 1 : std::max(id.counter + 1, had->base + old);
    uint64_t need = high - low;
    auto within = [&](uint64_t size) {
      return size <= most_cells_ && used_ - old + size + rows * kRowCells <= most_cells_;
    };
    if (!within(need)) return false;
    uint64_t size = within(2 * old) ? std::max(need, 2 * old) : need;
    rows_.resize(rows);
    Row& row = rows_[id.actor_idx];
    if (old != 0 && id.counter < row.base) {
      // Growing down: the cells held move up by the counters added below them.
      uint64_t base = high > size ? high - size : 0;
      std::vector<uint32_t> cells(high - base, kNone);
      std::copy(row.cells.begin(), row.cells.end(), cells.begin() + (row.base - base));
      row = Row{base, std::move(cells)};
    } else {
      if (old == 0) row.base = low;
      row.cells.resize(size <= UINT64_MAX - row.base ? size : need, kNone);
    }
    used_ += row.cells.size() - old;
    return true;
  }

  void ToMap() {
    for (uint32_t actor = 0; actor < rows_.size(); actor++) {
      const Row& row = rows_[actor];
      for (uint64_t at = 0; at < row.cells.size(); at++) {
        if (row.cells[at] != kNone) map_.Set(OpId{row.base + at, actor}, row.cells[at]);
      }
    }
    rows_.clear();
    rows_.shrink_to_fit();
    dense_ = false;
  }

  const uint64_t most_cells_;
  bool dense_ = true;
  std::vector<Row> rows_;  // by actor
  uint64_t used_ = 0;      // cells in all rows
  IdTable map_;
};

// One insert: the element it follows and the slot of the element it makes.
struct Edge {
  OpId after;
  uint32_t slot;
};

// `feed` hands the ops to the walk's step sorted by (key, id), so the inserts after one element
// form one run of `edges` in ascending id order: the walk takes each run backwards for
// greatest-first, and never sorts or searches the edges. Elements live in a vector; the table
// only turns ids into slots. A feed that finds its ops out of order returns false, and the walk
// then gives nothing.
//
// Typing makes chains: an element made right after its parent, with the next counter of the
// parent's actor. Such a child is linked to its parent rather than kept as an edge, so that the
// walk takes a whole chain in one step; a second insert after a linked parent, which sorts after
// the child, turns the link back into the edge it stands for first.
//
// The elements go to `emit` in order: emit.Expect(n) first, with the number of elements made,
// then emit(elem, winner, text) for each reached. Returns whether the ops were regular (see
// SeqWalk).
template <typename Feed, typename Emit>
std::optional<bool> Walk(const OpTree& tree, Feed&& feed, Emit& emit) {
  bool regular = true;
  const uint64_t stored = tree.ops.size() + tree.Compact().Size();
  std::vector<Element> elements;
  ElementSlots slot_of(stored);
  std::vector<Edge> edges;
  // Room for every op: pages past the inserts are never touched.
  elements.reserve(stored);
  auto add_edge = [&](OpId after, uint32_t slot) {
    if (uint32_t parent = slot_of.Find(after);
        parent != ElementSlots::kNone && elements[parent].Linked()) {
      elements[parent].Unlink();
      edges.push_back(Edge{after, parent + 1});
    }
    edges.push_back(Edge{after, slot});
  };
  auto take = [&](const WalkOp& op) {
    if (op.insert) {
      OpId after = op.Key();
      auto [slot, fresh] = slot_of.Add(op.Id(), static_cast<uint32_t>(elements.size()));
      if (fresh) {
        if (!after.IsZero() && !elements.empty() && elements.back().Id() == after &&
            op.Id() == OpId{after.counter + 1, after.actor_idx}) {
          elements.back().Link();
        } else {
          add_edge(after, slot);
        }
        elements.emplace_back(op.Id());
      } else {
        Element& again = elements[slot];
        again.winner = OpRef();
        again.text = 0;
        regular = false;
        add_edge(after, slot);
      }
      if (!after.IsZero() && !(after < op.Id())) regular = false;
      if (op.visible) Consider(tree, elements[slot], op);
    } else if (uint32_t slot = slot_of.Find(op.Key()); slot != ElementSlots::kNone) {
      if (op.visible) Consider(tree, elements[slot], op);
    } else if (!op.Key().IsZero()) {
      regular = false;  // keyed at an element that does not exist
    }
  };
  if (!feed(take)) return std::nullopt;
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
    for (uint32_t i = begin; i < end; i++) {
      // Chains lie far apart in the element vector; fetch each while the walk is elsewhere.
      __builtin_prefetch(&elements[edges[i].slot]);
      stack.push_back(edges[i].slot);
    }
  };
  push_children(head_begin, head_end);
  constexpr size_t kChainAhead = 8;
  emit.Expect(elements.size());
  size_t reached = 0;
  while (!stack.empty()) {
    uint32_t slot = stack.back();
    stack.pop_back();
    // A chain ends at an element that is not linked, or where a repeated id already led the
    // walk into the rest of it.
    for (bool linked = true; linked && !elements[slot].Visited(); slot++) {
      Element& element = elements[slot];
      if (slot + kChainAhead < elements.size()) __builtin_prefetch(&elements[slot + kChainAhead]);
      linked = element.Linked();
      auto [children_begin, children_end] = element.Visit();
      emit(element.Id(), element.winner, element.text);
      reached++;
      if (!linked) push_children(children_begin, children_end);
    }
  }
  return regular && reached == elements.size();
}

// Keeps every element.
struct KeepAll {
  void Expect(size_t n) { walk.elements.reserve(n); }
  void operator()(OpId elem, OpRef winner, uint32_t text) {
    walk.elements.push_back(SeqEntry{elem, winner, text});
  }
  SeqWalk walk;
};

// Hands the elements on a part at a time.
class HandOn {
 public:
  explicit HandOn(absl::FunctionRef<void(std::span<const SeqEntry>)> take) : take_(take) {}

  void Expect(size_t) {}
  void operator()(OpId elem, OpRef winner, uint32_t text) {
    // Set field by field: an entry built whole and then copied waits on its own stores.
    SeqEntry& e = part_[n_++];
    e.elem = elem;
    e.winner = winner;
    e.text = text;
    if (n_ == kPart) Flush();
  }
  void Flush() {
    if (n_ > 0) take_(std::span<const SeqEntry>(part_.data(), n_));
    n_ = 0;
  }

 private:
  static constexpr size_t kPart = 256;
  absl::FunctionRef<void(std::span<const SeqEntry>)> take_;
  std::array<SeqEntry, kPart> part_;
  size_t n_ = 0;
};

// The walk of the ops the clock covers: straight from the store while its ops lie in tree
// order, else from a sorted copy.
template <typename Emit>
bool WalkWith(const OpTree& tree, const Clock* clock, Emit& emit) {
  if (!HasCoveredFullSeqOp(tree, clock)) {
    std::optional<bool> regular = Walk(
        tree, [&](auto& take) { return TakeFromStore(tree, clock, take); }, emit);
    if (regular) return *regular;
  }
  std::vector<WalkOp> ops = SeqOpsOf(tree, clock);
  auto feed = [&](auto& take) {
    for (const WalkOp& op : ops) take(op);
    return true;
  };
  return *Walk(tree, feed, emit);
}

}  // namespace

SeqWalk WalkSequence(const OpTree& tree, const Clock* clock) {
  KeepAll keep;
  keep.walk.regular = WalkWith(tree, clock, keep);
  return std::move(keep.walk);
}

bool WalkSequenceInParts(const OpTree& tree, const Clock* clock,
                         absl::FunctionRef<void(std::span<const SeqEntry>)> take) {
  HandOn hand_on(take);
  bool regular = WalkWith(tree, clock, hand_on);
  hand_on.Flush();
  return regular;
}

std::vector<SeqEntry> VisibleOf(const std::vector<SeqEntry>& elements) {
  std::vector<SeqEntry> out;
  for (const SeqEntry& e : elements) {
    if (e.winner) out.push_back(e);
  }
  return out;
}

}  // namespace tavry::crdt::opset
