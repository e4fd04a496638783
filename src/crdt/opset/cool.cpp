// Cooling: the plain map ops an editing session stores in full become cold records, as those of a
// loaded document are. A whiteboard's shapes are maps whose props are set at every move; as full
// ops they cost over a hundred bytes each, as records about a third of that.
//
// A tree's records lie together in tree order, so a tree is cooled by writing its live records
// and its new ones as one merged range at the end of the store, and the old range goes dead.
// Rewriting waits until the full ops are a fair share of the records (kCoolShare), so each op is
// copied a bounded number of times however long the session; the dead records are given back
// once they outnumber the live ones.
#include <algorithm>
#include <vector>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {
namespace {

// A tree is cooled once its full ops number at least this share of its live records.
constexpr uint64_t kCoolShare = 4;
// The dead records a compaction waits for, besides outnumbering the live ones.
constexpr uint64_t kCompactAfter = 4096;

}  // namespace

void OpSet::MarkWarm(OpTree& tree) const {
  if (tree.warm) return;
  tree.warm = true;
  warm_trees_.push_back(tree.list_place);
}

void OpSet::CoolMapOps() {
  std::vector<uint32_t> waiting;
  for (uint32_t place : warm_trees_) {
    OpTree& tree = *tree_list_[place];
    if (CoolTree(tree)) {
      tree.warm = false;
    } else {
      waiting.push_back(place);
    }
  }
  warm_trees_ = std::move(waiting);
  CompactCold();
}

bool OpSet::CoolTree(OpTree& tree) {
  // Map keys come first in tree order. Only an op that holds its id alone can go cold: a
  // cold record's id is held by no other op.
  std::vector<Op*> cooling;
  for (Op* op : tree.ops) {
    if (!op->key.IsMap()) break;
    const uint32_t slot = full_ids_.Get(op->id);
    if (ColdStore::Holds(*op) && slot != IdTable::kNone && arena_->At(slot) == op &&
        !FindCompact(op->id) && !FindCold(op->id)) {
      cooling.push_back(op);
    }
  }
  // Ops no record holds (increments, merges of many values) stay full and need no watching.
  if (cooling.empty()) return true;
  if (cooling.size() * kCoolShare < tree.cold_live) return false;
  const uint64_t records = uint64_t{cold_.Size()} + tree.cold_live + cooling.size();
  if (records >= IdTable::kNone) return true;

  // The merge: both lists are in tree order, and no cold op shares a full op's id.
  const ColdStore::Extent old_end = cold_.End();
  const uint32_t begin = cold_.Size();
  Op scratch;
  auto next_cold = [&](uint32_t i) {
    while (i < tree.cold_end && cold_.IsDead(i)) i++;
    return i;
  };
  uint32_t i = next_cold(tree.cold_begin);
  size_t f = 0;
  while (i < tree.cold_end || f < cooling.size()) {
    const bool take_cold =
        f == cooling.size() ||
        (i < tree.cold_end &&
         CompareTreeKeys(MapKeyProbe(cold_.Key(i), cold_.Id(i)), TreeKeyOf(*cooling[f])) < 0);
    bool appended;
    if (take_cold) {
      cold_.Assign(i, tree.obj, scratch);
      appended = cold_.Append(scratch, cold_.Size() > begin);
      i = next_cold(i + 1);
    } else {
      appended = cold_.Append(*cooling[f++], cold_.Size() > begin);
    }
    if (!appended) {
      // Only a store whose strings would pass its bound refuses: the tree stays as it is.
      cold_.TruncateTo(old_end);
      return true;
    }
  }

  for (uint32_t j = tree.cold_begin; j < tree.cold_end; j++) {
    if (!cold_.IsDead(j)) {
      cold_.SetDead(j);
      cold_dead_++;
    }
  }
  for (Op* op : cooling) {
    if (op->IsVisible()) tree.MarkNotVisible(op);
    tree.ops.erase(op);
    const uint32_t slot = full_ids_.Get(op->id);
    full_ids_.Erase(op->id);
    arena_->Free(slot);
  }
  if (tree.cold_end > tree.cold_begin) {
    auto at = std::lower_bound(cold_trees_.begin(), cold_trees_.end(), tree.cold_begin,
                               [](const auto& t, uint32_t first) { return t.first < first; });
    if (at != cold_trees_.end() && at->first == tree.cold_begin) cold_trees_.erase(at);
  }
  cold_trees_.emplace_back(begin, tree.list_place);
  tree.cold_begin = begin;
  tree.cold_end = cold_.Size();
  tree.cold_live = tree.cold_end - begin;
  for (uint32_t j = begin; j < tree.cold_end; j++) cold_ids_.Set(cold_.Id(j), j);
  MarkColdLastOnly(tree);
  return true;
}

void OpSet::CompactCold() {
  const uint64_t live = cold_.Size() - std::min<uint64_t>(cold_dead_, cold_.Size());
  if (cold_dead_ < kCompactAfter || cold_dead_ <= live) return;
  ColdStore fresh;
  std::vector<std::pair<uint32_t, uint32_t>> trees;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;  // each tree's new [begin, end)
  Op scratch;
  for (const auto& [first, place] : cold_trees_) {
    const OpTree& tree = *tree_list_[place];
    const uint32_t begin = fresh.Size();
    for (uint32_t i = tree.cold_begin; i < tree.cold_end; i++) {
      if (cold_.IsDead(i)) continue;
      cold_.Assign(i, tree.obj, scratch);
      // The records were in a store before, in the same order: only the bound refuses.
      if (!fresh.Append(scratch, fresh.Size() > begin)) return;
    }
    ranges.emplace_back(begin, fresh.Size());
    if (fresh.Size() > begin) trees.emplace_back(begin, place);
  }
  for (size_t t = 0; t < cold_trees_.size(); t++) {
    OpTree& tree = *tree_list_[cold_trees_[t].second];
    std::tie(tree.cold_begin, tree.cold_end) = ranges[t];
    tree.cold_live = tree.cold_end - tree.cold_begin;
  }
  fresh.ShrinkToFit();
  cold_ = std::move(fresh);
  cold_trees_ = std::move(trees);
  cold_dead_ = 0;
  IndexCold();
  for (const auto& [first, place] : cold_trees_) MarkColdLastOnly(*tree_list_[place]);
}

}  // namespace tavry::crdt::opset
