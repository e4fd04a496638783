#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

namespace {

// Runs are sorted by (actor, first counter) taken as one 96-bit number, 11 bits at a time from
// the lowest. Deletes split a loaded text into nearly one run per op, and a comparison sort of
// that many cost most of what the one-pass load saves. Digits that every run shares are
// skipped: a document's counters rarely pass 2^22 and its actors rarely 2^11.
constexpr int kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;

template <typename Run>
size_t digitAt(const Run& r, int shift) {
  if (shift >= 64) return (r.actor >> (shift - 64)) & (kDigits - 1);
  uint64_t v = r.first_counter >> shift;
  if (shift + kDigitBits > 64) v |= uint64_t{r.actor} << (64 - shift);
  return v & (kDigits - 1);
}

template <typename Run>
void sortById(std::vector<Run>& runs) {
  if (runs.empty()) return;
  uint64_t counter_or = 0, counter_and = ~uint64_t{0};
  uint32_t actor_or = 0, actor_and = ~uint32_t{0};
  for (const Run& r : runs) {
    counter_or |= r.first_counter;
    counter_and &= r.first_counter;
    actor_or |= r.actor;
    actor_and &= r.actor;
  }
  Run shared{};
  shared.first_counter = counter_or ^ counter_and;
  shared.actor = actor_or ^ actor_and;
  std::vector<Run> scratch(runs.size());
  for (int shift = 0; shift < 96; shift += kDigitBits) {
    if (digitAt(shared, shift) == 0) continue;  // no two runs differ in this digit
    std::array<size_t, kDigits> start{};
    for (const Run& r : runs) start[digitAt(r, shift)]++;
    size_t at = 0;
    for (size_t& s : start) at += std::exchange(s, at);
    for (const Run& r : runs) scratch[start[digitAt(r, shift)]++] = r;
    runs.swap(scratch);
  }
}

}  // namespace

namespace {

// How many of the latest runs an op may continue. In a loaded text each element's ops sit
// together (the insert after it, the delete of it), so typing and deleting make runs that
// interleave, each continuing two or more store indexes on.
constexpr size_t kRunsLookedBack = 4;

// Adds the op `counter` at store `index` (above every index of the run) when it continues the
// run's counters at either end with the run's step; a run of one takes the step it is given.
template <typename Run>
bool extendRun(Run& r, uint64_t counter, uint32_t index) {
  int64_t ahead = int64_t{index} - int64_t{r.run.first_index};
  bool after = counter == r.first_counter + r.run.count;
  bool before = counter + 1 == r.first_counter;
  if (!after && !before) return false;
  if (r.run.count == 1) {
    if (ahead > INT32_MAX) return false;
    r.run.step = static_cast<int32_t>(after ? ahead : -ahead);
  } else if (after ? ahead != int64_t{r.run.count} * r.run.step : -ahead != r.run.step) {
    return false;
  }
  if (before) {
    r.first_counter = counter;
    r.run.first_index = index;
  }
  r.run.count++;
  return true;
}

// Adds the op `id` at store `index` of the tree at `place` to the runs being gathered: to one of
// the latest that it continues, or as a run of its own. Kept inline in the loader's loop.
template <typename Run>
void addToPending(std::vector<Run>& pending, uint32_t place, OpId id, uint32_t index) {
  size_t looked = 0;
  for (auto it = pending.rbegin(); it != pending.rend() && looked < kRunsLookedBack;
       ++it, ++looked) {
    if (it->actor == id.actor_idx && it->run.tree == place && extendRun(*it, id.counter, index)) {
      return;
    }
  }
  pending.push_back({id.actor_idx, id.counter, {place, index, 1, 1}});
}

}  // namespace

bool OpSet::LoadDistinctOps(absl::FunctionRef<bool(Op&)> next) {
  PendingCompacts pending;
  Op op;
  while (next(op)) Insert(op, &pending);
  return IndexPending(pending);
}

bool OpSet::LoadDistinctOpsOrCompact(absl::FunctionRef<Loaded(Op&, CompactOp&)> next) {
  PendingCompacts pending;
  Op op;
  CompactOp compact;
  OpTree* tree = nullptr;  // of the last compact op: a text's ops come one after another
  for (;;) {
    Loaded got = next(op, compact);
    if (got == Loaded::kEnd) break;
    if (got == Loaded::kFull) {
      Insert(op, &pending);
    } else {
      if (tree == nullptr || tree->obj != op.obj) tree = &TreeFor(op.obj);
      AddLoadedCompact(*tree, compact, pending);
    }
  }
  return IndexPending(pending);
}

void OpSet::AddLoadedCompact(OpTree& tree, const CompactOp& c, PendingCompacts& pending) {
  if (tree.compact.Size() >= kMaxCompact) {
    OpId id = c.Id();
    bool newest = id.counter > max_op_;
    max_op_ = std::max(max_op_, id.counter);
    AddFull(tree, ToOp(c, tree.obj), newest);
    return;
  }
  OpId id = c.Id();
  max_op_ = std::max(max_op_, id.counter);
  tree.compact_live++;
  addToPending(pending, tree.list_place, id, tree.compact.Add(c));
}

void OpSet::AddToPending(PendingCompacts& pending, OpTree& tree, OpId id, uint32_t index) {
  addToPending(pending, tree.list_place, id, index);
}

bool OpSet::IndexPending(PendingCompacts& pending) {
  sortById(pending);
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
  // With the runs in place, a full op whose id a compact op holds too is found as one.
  for (const auto& [id, op] : op_index_) {
    if (FindCompact(id)) return false;
  }
  return true;
}

}  // namespace tavry::crdt::opset
