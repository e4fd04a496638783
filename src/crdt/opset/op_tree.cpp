#include "crdt/opset/op_tree.h"

#include <algorithm>

namespace tavry::crdt::opset {

Op* OpArena::Add(const Op& op) {
  if (used_ == kChunk) {
    chunks_.push_back(std::make_unique<Op[]>(kChunk));
    used_ = 0;
  }
  Op* slot = &chunks_.back()[used_++];
  *slot = op;
  return slot;
}

int CompareTreeKeys(const TreeKey& a, const TreeKey& b) {
  if (a.kind != b.kind) return a.kind == KeyKind::kMap ? -1 : 1;
  if (a.kind == KeyKind::kMap) {
    if (int c = a.map_key.compare(b.map_key); c != 0) return c < 0 ? -1 : 1;
  } else if (int c = a.elem.Compare(b.elem); c != 0) {
    return c;
  }
  return a.id.Compare(b.id);
}

Op* OpTree::Find(const TreeKey& key) const {
  auto it = ops.find(key);
  return it == ops.end() ? nullptr : *it;
}

void OpTree::MarkVisible(Op* op) {
  auto& visible = visible_by_key[op->key.map_key];
  if (std::find(visible.begin(), visible.end(), op) == visible.end()) visible.push_back(op);
}

void OpTree::MarkNotVisible(Op* op) {
  auto it = visible_by_key.find(op->key.map_key);
  if (it == visible_by_key.end()) return;
  auto& visible = it->second;
  visible.erase(std::remove(visible.begin(), visible.end(), op), visible.end());
  if (visible.empty()) visible_by_key.erase(it);
}

}  // namespace tavry::crdt::opset
