// Whether every successor an op names is an op of the set: no change makes one that is not, so a
// saved document naming one is damaged.
#include <absl/base/attributes.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "crdt/opset/id_sort.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

namespace {

// Finds ids among the runs of compact ids, starting from the run found last: a full or cold op
// mostly names an op that the one before it named too, or the next one.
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

// Successors of compact ops with consecutive counters, by one actor, in the order met: the
// deletes that name a typed stretch follow one another, up or down. A compact op's successor
// always fits a run key.
struct SuccStretch {
  uint32_t actor;
  uint64_t first_counter;
  uint64_t last_counter;
};

// Successors as they are met, in stretches.
class StretchGatherer {
 public:
  // REQUIRES: CompactOp::Holds(succ).
  void Add(OpId succ) {
    if (!stretches_.empty() && stretches_.back().actor == succ.actor_idx) {
      SuccStretch& s = stretches_.back();
      if (prev_ == s.last_counter && succ.counter == prev_ + 1) {
        s.last_counter = prev_ = succ.counter;
        return;
      }
      if (prev_ == s.first_counter && succ.counter + 1 == prev_) {
        s.first_counter = prev_ = succ.counter;
        return;
      }
    }
    stretches_.push_back({succ.actor_idx, succ.counter, succ.counter});
    prev_ = succ.counter;
  }
  // The stretches sorted by their first id, those that overlap or touch joined: no id stands in
  // two of them, so that a walk over them and the runs reads each run once.
  std::vector<SuccStretch> Disjoint() && {
    SortById(stretches_);
    std::vector<SuccStretch> out;
    for (const SuccStretch& s : stretches_) {
      if (!out.empty() && out.back().actor == s.actor &&
          s.first_counter <= out.back().last_counter + 1) {
        out.back().last_counter = std::max(out.back().last_counter, s.last_counter);
      } else {
        out.push_back(s);
      }
    }
    return out;
  }

 private:
  std::vector<SuccStretch> stretches_;
  uint64_t prev_ = 0;
};

}  // namespace

std::optional<OpId> OpSet::UnknownSuccessor() const {
  // A promoted compact op keeps its id in the runs, so the runs answer for both its forms; a
  // promoted cold one is found as a full op.
  auto known_apart = [&](OpId id) {
    return FindCold(id).has_value() || full_ids_.Get(id) != IdTable::kNone;
  };
  RunFinger finger(compact_runs_);
  const bool compact = !compact_runs_.empty();
  auto known = [&](OpId id) ABSL_ATTRIBUTE_ALWAYS_INLINE {
    return (compact && CompactOp::Holds(id) && finger.Holds(RunKey(id.actor_idx, id.counter))) ||
           known_apart(id);
  };
  for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
    if (arena_->IsFree(slot)) continue;
    for (OpId succ : arena_->At(slot)->succ) {
      if (!known(succ)) return succ;
    }
  }
  for (const auto& [base, place] : cold_trees_) {
    const ColdStore& cold = tree_list_[place]->Cold();
    for (uint32_t i = 0; i < cold.Size(); i++) {
      std::optional<OpId> succ = cold.Succ(i);
      if (!succ || cold.IsDead(i)) continue;
      // A value is mostly superseded by the next one set at its key: the next record.
      const bool next = i + 1 < cold.Size() && cold.Id(i + 1) == *succ && !cold.IsDead(i + 1);
      if (!next && !known(*succ)) return succ;
    }
  }
  // A text names hundreds of thousands of deletes, and a search of the runs for each cost as
  // much as the rest of its load: they are taken in order of id, a stretch at a time, beside
  // the runs, which are in that order already.
  StretchGatherer gatherer;
  for (const OpTree* tree : tree_list_) {
    tree->Compact().ForEachSucc([&](OpId succ) {
      gatherer.Add(succ);
      return true;
    });
  }
  auto run = compact_runs_.begin();
  for (const SuccStretch& s : std::move(gatherer).Disjoint()) {
    const uint64_t last = RunKey(s.actor, s.last_counter);
    for (uint64_t key = RunKey(s.actor, s.first_counter); key <= last;) {
      while (run != compact_runs_.end() && run->first + run->second.count <= key) ++run;
      if (run != compact_runs_.end() && run->first <= key) {
        key = run->first + run->second.count;
        continue;
      }
      const OpId id{key & UINT32_MAX, s.actor};
      if (!known_apart(id)) return id;
      key++;
    }
  }
  return std::nullopt;
}

}  // namespace tavry::crdt::opset
