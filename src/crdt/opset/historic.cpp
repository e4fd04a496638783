// Reads at a past clock: only ops the clock covers exist, and successors it does not cover had
// not happened yet.
#include <algorithm>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_walk.h"

namespace tavry::crdt::opset {
namespace {

bool VisibleAtClock(const Op& op, const Clock& clock) {
  if (!clock.Covers(op.id) || op.action == Action::kDelete) return false;
  return std::none_of(op.succ.begin(), op.succ.end(),
                      [&](const OpId& s) { return clock.Covers(s); });
}

}  // namespace

std::vector<OpValue> OpSet::GetAllAt(ObjId obj, const types::Prop& prop, const Clock& clock) const {
  std::vector<OpValue> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr || !prop.IsMapKey()) return out;
  PromoteColdAt(*tree, prop.map_key);
  // Tree order within one key is ascending by id already.
  tree->ForEachWithMapKey(prop.map_key, [&](const Op& op) {
    if (VisibleAtClock(op, clock)) out.push_back(OpValue{op.ToValue(), op.id});
  });
  return out;
}

std::optional<OpValue> OpSet::GetAt(ObjId obj, const types::Prop& prop, const Clock& clock) const {
  if (!prop.IsMapKey()) {
    // An index counts the elements visible at the clock, as `ListGet` counts them now.
    const OpTree* tree = FindTree(obj);
    if (tree == nullptr) return std::nullopt;
    std::vector<SeqEntry> visible = VisibleOf(WalkSequence(*tree, &clock).elements);
    if (prop.seq_index >= visible.size()) return std::nullopt;
    return WinnerValue(*tree, visible[prop.seq_index].winner);
  }
  std::vector<OpValue> all = GetAllAt(obj, prop, clock);
  if (all.empty()) return std::nullopt;
  return std::move(all.back());
}

std::vector<std::string> OpSet::KeysAt(ObjId obj, const Clock& clock) const {
  std::vector<std::string> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  PromoteColdOf(*tree);
  for (const Op* op : tree->ops) {
    if (!op->key.IsMap()) break;  // map keys come first in tree order
    if (!VisibleAtClock(*op, clock)) continue;
    if (out.empty() || out.back() != op->key.map_key) out.push_back(op->key.map_key);
  }
  return out;
}

std::vector<ListElement> OpSet::VisibleListElementsAt(ObjId obj, const Clock& clock) const {
  std::vector<ListElement> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (const SeqEntry& e : VisibleOf(WalkSequence(*tree, &clock).elements)) {
    out.push_back(ToListElement(*tree, e));
  }
  return out;
}

std::string OpSet::TextAt(ObjId obj, const Clock& clock) const {
  std::string out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (const SeqEntry& e : WalkSequence(*tree, &clock).elements) AppendShownText(e, out);
  return out;
}

uint64_t OpSet::ListLenAt(ObjId obj, const Clock& clock) const {
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return 0;
  return VisibleOf(WalkSequence(*tree, &clock).elements).size();
}

}  // namespace tavry::crdt::opset
