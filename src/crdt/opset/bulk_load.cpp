#include <absl/base/attributes.h>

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

bool OpSet::LoadDistinctOpsOrCompact(absl::FunctionRef<Loaded(Op&, CompactOp&)> next) {
  Op op;
  CompactOp compact;
  OpTree* tree = nullptr;  // of the last compact op: a text's ops come one after another
  for (;;) {
    Loaded got = next(op, compact);
    if (got == Loaded::kEnd) break;
    if (got == Loaded::kFull) {
      Insert(op, true);
    } else {
      if (tree == nullptr || tree->obj != op.obj) tree = &TreeFor(op.obj);
      AddLoadedCompact(*tree, compact);
    }
  }
  return IndexLoaded();
}

void OpSet::AddLoadedCompact(OpTree& tree, const CompactOp& c) {
  if (tree.compact.Size() >= kMaxCompact) {
    OpId id = c.Id();
    bool newest = id.counter > max_op_;
    max_op_ = std::max(max_op_, id.counter);
    AddFull(tree, ToOp(c, tree.obj), newest);
    return;
  }
  max_op_ = std::max(max_op_, uint64_t{c.Id().counter});
  tree.compact_live++;
  tree.compact.Add(c);
}

bool OpSet::IndexLoaded() {
  // The index of the ids is built from the stores' runs, a few entries for a typed stretch.
  std::vector<PendingRun> pending;
  for (const OpTree* tree : tree_list_) {
    tree->compact.ForEachIdStretch(
        [&](uint32_t actor, uint64_t first, uint32_t index, uint32_t count, int32_t step) {
          addToPending(pending, tree->list_place, actor, first, index, count, step);
        });
  }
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
  // With the runs in place, a full op whose id a compact op holds too is found as one; so is
  // an id that a cold record shares with any other op.
  if (!IndexCold()) return false;
  const bool compact = !compact_runs_.empty(), cold = cold_.Size() != 0;
  if (compact || cold) {
    for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
      OpId id = arena_->At(slot)->id;
      if ((compact && FindCompact(id)) || (cold && cold_ids_.Get(id) != IdTable::kNone)) {
        return false;
      }
    }
  }
  for (uint32_t i = 0; compact && i < cold_.Size(); i++) {
    if (FindCompact(cold_.Id(i))) return false;
  }
  cold_.ShrinkToFit();
  cold_trees_.shrink_to_fit();
  return true;
}

namespace {

// Finds ids among the runs of compact ids, starting from the run found last: the successors of
// a text's ops, read in tree order, are mostly deletes of one stretch after another.
template <typename Runs>
class RunFinger {
 public:
  explicit RunFinger(const Runs& runs) : runs_(runs), at_(runs.end()) {}

  // Whether some run holds the id `key` (see OpSet::RunKey).
  ABSL_ATTRIBUTE_ALWAYS_INLINE bool Holds(uint64_t key) {
    return key - low_ < high_ - low_ || HoldsElsewhere(key);
  }

 private:
  using Iter = typename Runs::const_iterator;

  ABSL_ATTRIBUTE_NOINLINE bool HoldsElsewhere(uint64_t key) {
    if (at_ != runs_.end()) {
      if (auto next = std::next(at_); next != runs_.end() && In(next, key)) return Found(next);
      if (at_ != runs_.begin() && In(std::prev(at_), key)) return Found(std::prev(at_));
    }
    auto it = runs_.upper_bound(key);
    if (it == runs_.begin()) return false;
    --it;
    return In(it, key) && Found(it);
  }
  static bool In(Iter it, uint64_t key) {
    return key >= it->first && key - it->first < it->second.count;
  }
  bool Found(Iter it) {
    at_ = it;
    low_ = it->first;
    high_ = it->first + it->second.count;
    return true;
  }

  const Runs& runs_;
  Iter at_;
  // The keys of the run at `at_`, none before one is found.
  uint64_t low_ = 0, high_ = 0;
};

}  // namespace

std::optional<OpId> OpSet::UnknownSuccessor() const {
  // A promoted compact op keeps its id in the runs, so the runs answer for both its forms; a
  // promoted cold one is found as a full op.
  RunFinger finger(compact_runs_);
  const bool compact = !compact_runs_.empty();
  auto known = [&](OpId id) ABSL_ATTRIBUTE_ALWAYS_INLINE {
    if (compact && CompactOp::Holds(id) && finger.Holds(RunKey(id.actor_idx, id.counter))) {
      return true;
    }
    const uint32_t cold = cold_ids_.Get(id);
    return (cold != IdTable::kNone && !cold_.IsDead(cold)) || full_ids_.Get(id) != IdTable::kNone;
  };
  for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
    for (OpId succ : arena_->At(slot)->succ) {
      if (!known(succ)) return succ;
    }
  }
  std::optional<OpId> unknown;
  for (const OpTree* tree : tree_list_) {
    tree->compact.ForEachSucc([&](OpId succ) ABSL_ATTRIBUTE_ALWAYS_INLINE {
      if (!known(succ)) unknown = succ;
      return !unknown;
    });
    if (unknown) return unknown;
  }
  for (uint32_t i = 0; i < cold_.Size(); i++) {
    std::optional<OpId> succ = cold_.Succ(i);
    if (!succ || cold_.IsDead(i)) continue;
    // A value is mostly superseded by the next one set at its key: the next record.
    const bool next = i + 1 < cold_.Size() && cold_.Id(i + 1) == *succ && !cold_.IsDead(i + 1);
    if (!next && !known(*succ)) return succ;
  }
  return std::nullopt;
}

}  // namespace tavry::crdt::opset
