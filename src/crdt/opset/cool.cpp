// Cooling: the plain map ops an editing session stores in full become cold records, as those of a
// loaded document are. A whiteboard's shapes are maps whose props are set at every move; as full
// ops they cost over a hundred bytes each, as records about a third of that.
//
// A tree's records lie in tree order in a store of their own, so a tree is cooled by merging its
// live records and its new ones into a new store that takes the old one's place. Rewriting waits
// until the full ops are a fair share of the records (kCoolShare), so each op is copied a
// bounded number of times however long the session.
#include <algorithm>
#include <vector>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {
namespace {

// A tree is cooled once its full ops number at least this share of its live records.
constexpr uint64_t kCoolShare = 4;

}  // namespace

void OpSet::MarkWarm(OpTree& tree) const {
  if (tree.warm_ops < UINT32_MAX) tree.warm_ops++;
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
  arena_->ReleaseFreeChunks();
}

bool OpSet::CoolTree(OpTree& tree) {
  if (uint64_t{tree.warm_ops} * kCoolShare < tree.cold_live) return false;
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
  tree.warm_ops = static_cast<uint32_t>(cooling.size());
  if (cooling.empty()) return true;
  if (cooling.size() * kCoolShare < tree.cold_live) return false;
  const uint64_t records = uint64_t{tree.cold_live} + cooling.size();
  if (records >= IdTable::kNone) return true;

  // The merge: both lists are in tree order, and no cold op shares a full op's id.
  const ColdStore& old = tree.Cold();
  auto fresh = std::make_unique<ColdStore>();
  fresh->Reserve(static_cast<uint32_t>(records));
  auto next_cold = [&](uint32_t i) {
    while (i < old.Size() && old.IsDead(i)) i++;
    return i;
  };
  uint32_t i = next_cold(0);
  size_t f = 0;
  while (i < old.Size() || f < cooling.size()) {
    const bool take_cold = f == cooling.size() ||
                           (i < old.Size() && CompareTreeKeys(MapKeyProbe(old.Key(i), old.Id(i)),
                                                              TreeKeyOf(*cooling[f])) < 0);
    bool appended;
    if (take_cold) {
      appended = fresh->AppendCopy(old, i);
      i = next_cold(i + 1);
    } else {
      appended = fresh->Append(*cooling[f++], /*after_last=*/true);
    }
    // Only a store whose strings would pass its bound refuses: the tree stays as it is.
    if (!appended) return true;
  }

  for (Op* op : cooling) {
    if (op->IsVisible()) tree.MarkNotVisible(op);
    tree.ops.erase(op);
    const uint32_t slot = full_ids_.Get(op->id);
    full_ids_.Erase(op->id);
    arena_->Free(slot);
  }
  if (tree.ColdSize() > 0) {
    auto at = std::lower_bound(cold_trees_.begin(), cold_trees_.end(), tree.cold_base,
                               [](const auto& t, uint32_t base) { return t.first < base; });
    if (at != cold_trees_.end() && at->first == tree.cold_base) cold_trees_.erase(at);
  }
  tree.cold = std::move(fresh);
  tree.warm_ops = 0;
  tree.cold_live = tree.cold->Size();
  MarkColdLastOnly(tree);
  if (uint64_t{next_cold_base_} + tree.cold_live >= IdTable::kNone) {
    // Numbers run out: every tree is numbered again from 0, each for its live records.
    IndexCold();
    return true;
  }
  tree.cold_base = next_cold_base_;
  next_cold_base_ += tree.cold_live;
  cold_trees_.emplace_back(tree.cold_base, tree.list_place);
  for (uint32_t j = 0; j < tree.cold_live; j++) cold_ids_.Set(tree.cold->Id(j), tree.cold_base + j);
  return true;
}

}  // namespace tavry::crdt::opset
