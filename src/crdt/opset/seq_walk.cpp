#include "crdt/opset/seq_walk.h"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <utility>

namespace tavry::crdt::opset {
namespace {

bool VisibleAt(const Op& op, const Clock* clock) {
  if (clock == nullptr) return op.IsVisible();
  if (!clock->Covers(op.id) || op.action == Action::kDelete) return false;
  return std::none_of(op.succ.begin(), op.succ.end(),
                      [&](const OpId& s) { return clock->Covers(s); });
}

struct Element {
  const Op* winner = nullptr;
  bool visited = false;
};

void Consider(Element& element, const Op& op) {
  if (element.winner == nullptr || element.winner->id < op.id) element.winner = &op;
}

}  // namespace

SeqWalk WalkSequence(const OpTree& tree, const Clock* clock) {
  SeqWalk out;
  absl::flat_hash_map<OpId, Element> elements;
  std::vector<std::pair<OpId, OpId>> edges;  // (element inserted after, new element)
  for (const Op* op : tree.ops) {
    if (!op->key.IsSeq() || (clock != nullptr && !clock->Covers(op->id))) continue;
    if (op->insert) {
      auto [it, fresh] = elements.try_emplace(op->id);
      if (!fresh) {
        it->second = Element{};
        out.regular = false;
      }
      OpId after = op->key.elem_id;
      if (!after.IsZero() && !(after < op->id)) out.regular = false;
      edges.emplace_back(after, op->id);
      if (VisibleAt(*op, clock)) Consider(it->second, *op);
    } else if (auto it = elements.find(op->key.elem_id); it != elements.end()) {
      if (VisibleAt(*op, clock)) Consider(it->second, *op);
    } else if (!op->key.elem_id.IsZero()) {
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
    out.elements.push_back(SeqEntry{id, element.winner});
    push_children(id);
  }
  if (out.elements.size() != elements.size()) out.regular = false;
  return out;
}

std::vector<SeqEntry> VisibleOf(const std::vector<SeqEntry>& elements) {
  std::vector<SeqEntry> out;
  for (const SeqEntry& e : elements) {
    if (e.winner != nullptr) out.push_back(e);
  }
  return out;
}

}  // namespace tavry::crdt::opset
