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

// One sequence op as the walk reads it.
struct WalkOp {
  OpId key;
  OpId id;
  bool insert;
  bool visible;  // and able to hold the element it is keyed at
  OpRef ref;
};

bool WalkOrderLess(const WalkOp& a, const WalkOp& b) {
  return a.key != b.key ? a.key < b.key : a.id < b.id;
}

// The sequence ops the clock covers, in tree order.
std::vector<WalkOp> SeqOpsOf(const OpTree& tree, const Clock* clock) {
  std::vector<WalkOp> out;
  out.reserve(tree.compact_live);
  for (const Op* op : tree.ops) {
    if (!op->key.IsSeq() || (clock != nullptr && !clock->Covers(op->id))) continue;
    out.push_back({op->key.elem_id, op->id, op->insert,
                   op->CanHoldElement() && VisibleAt(*op, clock), OpRef::Full(op)});
  }
  size_t full = out.size();
  for (uint32_t i = 0; i < tree.compact.Size(); i++) {
    const CompactOp& op = tree.compact[i];
    if (op.IsPromoted() || (clock != nullptr && !clock->Covers(op.Id()))) continue;
    out.push_back({op.KeyElem(), op.Id(), op.IsInsert(), VisibleAt(op, clock), OpRef::Compact(i)});
  }
  auto middle = out.begin() + static_cast<ptrdiff_t>(full);
  // A loaded document's compact ops arrive in tree order already: checking is far cheaper.
  if (!std::is_sorted(middle, out.end(), WalkOrderLess)) std::sort(middle, out.end(), WalkOrderLess);
  if (full > 0) std::inplace_merge(out.begin(), middle, out.end(), WalkOrderLess);
  return out;
}

struct Element {
  OpId id{};
  OpRef winner{};
  OpId winner_id{};
  // The inserts made after this element: a run of `edges`, in ascending id order.
  uint32_t children_begin = 0;
  uint32_t children_end = 0;
  bool visited = false;
};

void Consider(Element& element, const WalkOp& op) {
  if (!element.winner || element.winner_id < op.id) {
    element.winner = op.ref;
    element.winner_id = op.id;
  }
}

// Element ids to slots in the walk's element vector. Counters run densely from 1 per actor, so
// when the inserts' counters fill most of their range a table indexed by actor and counter does
// the work with no hashing; counters the input merely claims (far above the number of inserts)
// fall back to a hash map, so no table is sized by them.
class ElementSlots {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  explicit ElementSlots(const std::vector<WalkOp>& ops) {
    inserts_ = static_cast<size_t>(
        std::count_if(ops.begin(), ops.end(), [](const WalkOp& op) { return op.insert; }));
    // Past this no table is made, so neither a counter nor an actor index sizes one alone.
    uint64_t most_cells = kSlackFactor * inserts_ + kSlack;
    std::vector<uint64_t> sizes;
    for (const WalkOp& op : ops) {
      if (!op.insert || !dense_) continue;
      if (op.id.actor_idx >= most_cells || op.id.counter >= most_cells) {
        dense_ = false;
        break;
      }
      if (op.id.actor_idx >= sizes.size()) sizes.resize(op.id.actor_idx + 1, 0);
      sizes[op.id.actor_idx] = std::max(sizes[op.id.actor_idx], op.id.counter + 1);
    }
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
  static constexpr uint64_t kSlackFactor = 4;
  static constexpr uint64_t kSlack = 1024;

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
  std::vector<WalkOp> ops = SeqOpsOf(tree, clock);
  std::vector<Element> elements;
  ElementSlots slot_of(ops);
  std::vector<Edge> edges;
  edges.reserve(ops.size());
  elements.reserve(slot_of.inserts());
  for (const WalkOp& op : ops) {
    if (op.insert) {
      auto [slot, fresh] = slot_of.Add(op.id, static_cast<uint32_t>(elements.size()));
      if (fresh) {
        elements.push_back(Element{.id = op.id});
      } else {
        Element& again = elements[slot];
        again.winner = OpRef();
        again.winner_id = OpId{};
        out.regular = false;
      }
      OpId after = op.key;
      if (!after.IsZero() && !(after < op.id)) out.regular = false;
      edges.push_back(Edge{after, slot});
      if (op.visible) Consider(elements[slot], op);
    } else if (uint32_t slot = slot_of.Find(op.key); slot != ElementSlots::kNone) {
      if (op.visible) Consider(elements[slot], op);
    } else if (!op.key.IsZero()) {
      out.regular = false;  // keyed at an element that does not exist
    }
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
    if (element.visited) continue;
    element.visited = true;
    uint32_t text = element.winner ? tree.TextOf(element.winner) : 0;
    out.elements.push_back(SeqEntry{element.id, element.winner, text});
    push_children(element.children_begin, element.children_end);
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
