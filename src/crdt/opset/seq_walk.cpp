#include "crdt/opset/seq_walk.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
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
  return op.insert && clock->Covers(op.Id()) && NoSuccCovered(op.succ, *clock);
}

// One sequence op as the walk reads it.
struct WalkOp {
  OpId key;
  OpId id;
  bool insert;
  bool visible;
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
    out.push_back({op->key.elem_id, op->id, op->insert, VisibleAt(*op, clock), OpRef::Full(op)});
  }
  size_t full = out.size();
  for (uint32_t i = 0; i < tree.compact.Size(); i++) {
    const CompactOp& op = tree.compact[i];
    if (op.promoted || (clock != nullptr && !clock->Covers(op.Id()))) continue;
    out.push_back({op.KeyElem(), op.Id(), op.insert, VisibleAt(op, clock), OpRef::Compact(i)});
  }
  auto middle = out.begin() + static_cast<ptrdiff_t>(full);
  std::sort(middle, out.end(), WalkOrderLess);
  std::inplace_merge(out.begin(), middle, out.end(), WalkOrderLess);
  return out;
}

struct Element {
  OpRef winner{};
  OpId winner_id{};
  bool visited = false;
};

void Consider(Element& element, const WalkOp& op) {
  if (!element.winner || element.winner_id < op.id) {
    element.winner = op.ref;
    element.winner_id = op.id;
  }
}

}  // namespace

SeqWalk WalkSequence(const OpTree& tree, const Clock* clock) {
  SeqWalk out;
  absl::flat_hash_map<OpId, Element> elements;
  std::vector<std::pair<OpId, OpId>> edges;  // (element inserted after, new element)
  for (const WalkOp& op : SeqOpsOf(tree, clock)) {
    if (op.insert) {
      auto [it, fresh] = elements.try_emplace(op.id);
      if (!fresh) {
        it->second = Element{};
        out.regular = false;
      }
      OpId after = op.key;
      if (!after.IsZero() && !(after < op.id)) out.regular = false;
      edges.emplace_back(after, op.id);
      if (op.visible) Consider(it->second, op);
    } else if (auto it = elements.find(op.key); it != elements.end()) {
      if (op.visible) Consider(it->second, op);
    } else if (!op.key.IsZero()) {
      out.regular = false;  // keyed at an element that does not exist
    }
  }
  // Children of one element sit together, greatest id first.
  std::sort(edges.begin(), edges.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : b.second < a.second;
  });
  auto children_of = [&](OpId parent) {
    auto first = std::lower_bound(edges.begin(), edges.end(), parent,
                                  [](const auto& edge, OpId p) { return edge.first < p; });
    auto last = first;
    while (last != edges.end() && last->first == parent) ++last;
    return std::make_pair(first, last);
  };
  std::vector<OpId> stack;
  auto push_children = [&](OpId parent) {
    auto [first, last] = children_of(parent);
    for (auto it = last; it != first;) stack.push_back((--it)->second);
  };
  push_children(OpId{});
  out.elements.reserve(elements.size());
  while (!stack.empty()) {
    OpId id = stack.back();
    stack.pop_back();
    Element& element = elements.at(id);
    if (element.visited) continue;
    element.visited = true;
    uint32_t text = element.winner ? tree.TextOf(element.winner) : 0;
    out.elements.push_back(SeqEntry{id, element.winner, text});
    push_children(id);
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
