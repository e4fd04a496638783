#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "crdt/opset/id_sort.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

namespace {

// How many of the latest runs a stretch may continue. In a loaded text each element's ops sit
// together (the insert after it, the delete of it), so typing and deleting make stretches that
// interleave.
constexpr size_t kRunsLookedBack = 4;

// Joins to `r` the `count` ops from counter `first` at the store indexes from `index` on by
// `step`, when they continue the run's counters at either end and all the indexes step alike.
template <typename Run>
bool extendRun(Run& r, uint64_t first, uint32_t index, uint32_t count, int32_t step) {
  bool after = first == r.first_counter + r.run.count;
  if (!after && first + count != r.first_counter) return false;
  // The ops with the lower counters, then the higher.
  uint32_t low_count = after ? r.run.count : count, high_count = after ? count : r.run.count;
  int64_t low_index = after ? r.run.first_index : index;
  int64_t high_index = after ? index : r.run.first_index;
  int32_t low_step = after ? r.run.step : step, high_step = after ? step : r.run.step;
  int64_t gap = high_index - low_index;
  // Most stretches are single ops, which need no division.
  if (low_count != 1 && gap % low_count != 0) return false;
  int64_t joined = low_count == 1 ? gap : gap / low_count;
  if (joined < INT32_MIN || joined > INT32_MAX || (low_count > 1 && joined != low_step) ||
      (high_count > 1 && joined != high_step)) {
    return false;
  }
  r.first_counter = std::min(r.first_counter, first);
  r.run.first_index = static_cast<uint32_t>(low_index);
  r.run.count += count;
  r.run.step = static_cast<int32_t>(joined);
  return true;
}

// Adds a stretch of a store (see CompactStore::ForEachIdStretch) of the tree at `place` to the
// runs being gathered: to one of the latest that it continues, or as a run of its own.
template <typename Run>
void addToPending(std::vector<Run>& pending, uint32_t place, uint32_t actor, uint64_t first,
                  uint32_t index, uint32_t count, int32_t step) {
  size_t looked = 0;
  for (auto it = pending.rbegin(); it != pending.rend() && looked < kRunsLookedBack;
       ++it, ++looked) {
    if (it->actor == actor && it->run.tree == place && extendRun(*it, first, index, count, step)) {
      return;
    }
  }
  pending.push_back({actor, first, {place, index, count, step}});
}

}  // namespace

bool OpSet::LoadDistinctOps(absl::FunctionRef<bool(Op&)> next) {
  Op op;
  while (next(op)) Insert(op, true);
  return IndexLoaded();
}

bool OpSet::LoadDistinctOpsOrCompact(
    absl::FunctionRef<Loaded(Op&, std::span<const CompactOp>&)> next) {
  Op op;
  std::span<const CompactOp> got_compacts;
  // Of the last compact ops: a text's ops come one after another.
  OpTree* tree = nullptr;
  CompactOps* compacts = nullptr;
  for (;;) {
    Loaded got = next(op, got_compacts);
    if (got == Loaded::kEnd) break;
    if (got == Loaded::kFull) {
      Insert(op, true);
    } else {
      if (tree == nullptr || tree->obj != op.obj) {
        tree = &TreeFor(op.obj);
        compacts = &tree->Compacts();
      }
      for (const CompactOp& c : got_compacts) AddLoadedCompact(*tree, *compacts, c);
    }
  }
  return IndexLoaded();
}

void OpSet::AddLoadedCompact(OpTree& tree, CompactOps& compacts, const CompactOp& c) {
  if (compacts.store.Size() >= kMaxCompact) {
    OpId id = c.Id();
    bool newest = id.counter > max_op_;
    max_op_ = std::max(max_op_, id.counter);
    AddFull(tree, ToOp(c, tree.obj), newest);
    return;
  }
  max_op_ = std::max(max_op_, uint64_t{c.Id().counter});
  compacts.live++;
  compacts.store.Add(c);
}

bool OpSet::IndexLoaded() {
  FlushStagedCold();
  staged_cold_ = ColdStore();
  // The index of the ids is built from the stores' runs, a few entries for a typed stretch.
  std::vector<PendingRun> pending;
  for (const OpTree* tree : tree_list_) {
    tree->Compact().ForEachIdStretch(
        [&](uint32_t actor, uint64_t first, uint32_t index, uint32_t count, int32_t step) {
          addToPending(pending, tree->list_place, actor, first, index, count, step);
        });
  }
  SortById(pending);
  for (size_t i = 1; i < pending.size(); i++) {
    const PendingRun& prev = pending[i - 1];
    const PendingRun& cur = pending[i];
    if (prev.actor == cur.actor && cur.first_counter - prev.first_counter < prev.run.count) {
      return false;
    }
  }
  for (const PendingRun& p : pending) {
    compact_runs_.emplace_hint(compact_runs_.end(), RunKey(p.actor, p.first_counter), p.run);
  }
  // With the runs in place, a full op whose id a compact op holds too is found as one; so is
  // an id that a cold record shares with any other op.
  if (!IndexCold()) return false;
  MarkColdLastOnly();
  const bool compact = !compact_runs_.empty(), cold = !cold_trees_.empty();
  if (compact || cold) {
    for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
      if (arena_->IsFree(slot)) continue;
      OpId id = arena_->At(slot)->id;
      if ((compact && FindCompact(id)) || (cold && cold_ids_.Get(id) != IdTable::kNone)) {
        return false;
      }
    }
  }
  for (const auto& [base, place] : cold_trees_) {
    ColdStore& store = *tree_list_[place]->cold;
    for (uint32_t i = 0; compact && i < store.Size(); i++) {
      if (FindCompact(store.Id(i))) return false;
    }
    store.ShrinkToFit();
  }
  cold_trees_.shrink_to_fit();
  return true;
}

}  // namespace tavry::crdt::opset
