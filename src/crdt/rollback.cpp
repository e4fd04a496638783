#include <algorithm>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"

namespace tavry::crdt {

size_t Doc::Rollback() {
  if (pending_ops_.empty()) return 0;
  absl::flat_hash_set<OpId> dropped(pending_ops_.begin(), pending_ops_.end());
  std::vector<opset::Op> kept;
  kept.reserve(op_set_.Len() - std::min(op_set_.Len(), dropped.size()));
  op_set_.ForEachOpSorted([&](const opset::Op& op) {
    if (dropped.contains(op.id)) return;
    opset::Op copy = op;
    // A committed op superseded only by a dropped one is visible again.
    std::erase_if(copy.succ, [&](OpId id) { return dropped.contains(id); });
    kept.push_back(std::move(copy));
  });
  op_set_.RebuildFromOps(std::move(kept));
  size_t n = pending_ops_.size();
  pending_ops_.clear();
  return n;
}

}  // namespace tavry::crdt
