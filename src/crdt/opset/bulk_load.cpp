#include <algorithm>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

bool OpSet::LoadDistinctOps(absl::FunctionRef<std::optional<Op>()> next) {
  PendingCompacts pending;
  for (std::optional<Op> op = next(); op; op = next()) Insert(*op, &pending);
  return IndexPending(pending);
}

void OpSet::AddToPending(PendingCompacts& pending, OpTree& tree, OpId id, uint32_t index) {
  if (!pending.empty()) {
    PendingRun& last = pending.back();
    if (last.actor == id.actor_idx && last.run.tree == &tree &&
        last.first_counter + last.run.count == id.counter &&
        last.run.first_index + last.run.count == index) {
      last.run.count++;
      return;
    }
  }
  pending.push_back({id.actor_idx, id.counter, CompactRun{&tree, index, 1}});
}

bool OpSet::IndexPending(PendingCompacts& pending) {
  std::sort(pending.begin(), pending.end(), [](const PendingRun& a, const PendingRun& b) {
    return a.actor != b.actor ? a.actor < b.actor : a.first_counter < b.first_counter;
  });
  for (size_t i = 1; i < pending.size(); i++) {
    const PendingRun& prev = pending[i - 1];
    const PendingRun& cur = pending[i];
    if (prev.actor == cur.actor && cur.first_counter - prev.first_counter < prev.run.count) {
      return false;
    }
  }
  for (const PendingRun& p : pending) {
    compact_runs_.emplace_hint(compact_runs_.end(), std::pair{p.actor, p.first_counter}, p.run);
  }
  // With the runs in place, a full op whose id a compact op holds too is found as one.
  for (const auto& [id, op] : op_index_) {
    if (FindCompact(id)) return false;
  }
  return true;
}

}  // namespace tavry::crdt::opset
