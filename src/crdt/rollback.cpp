#include <algorithm>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"

namespace tavry::crdt {

size_t Doc::Rollback() {
  if (s_->pending_ops.empty()) return 0;
  absl::flat_hash_set<OpId> dropped(s_->pending_ops.begin(), s_->pending_ops.end());
  std::vector<opset::Op> kept;
  kept.reserve(s_->op_set.Len() - std::min(s_->op_set.Len(), dropped.size()));
  s_->op_set.ForEachOpSorted([&](const opset::Op& op) {
    if (dropped.contains(op.id)) return;
    opset::Op copy = op;
    // A committed op superseded only by a dropped one is visible again.
    erase_if(copy.succ, [&](OpId id) { return dropped.contains(id); });
    kept.push_back(std::move(copy));
  });
  s_->op_set.RebuildFromOps(std::move(kept));
  size_t n = s_->pending_ops.size();
  s_->pending_ops.clear();
  return n;
}

}  // namespace tavry::crdt
