// Cooling: the plain map ops an editing session stores in full become cold records, as those of a
// loaded document are. A whiteboard's shapes are maps whose props are set at every move; as full
// ops they cost over a hundred bytes each, as records about a third of that.
//
// A tree's records lie in tree order in a store of their own, so a tree is cooled by merging its
// new ones in; the records before the first new one's place stay where they are. Merging waits
// until the full ops are a fair share of the records (kCoolShare), so each record is moved a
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
  if (uint64_t{tree.cold_live} + cooling.size() >= IdTable::kNone) return true;

  if (!tree.cold) tree.cold = std::make_unique<ColdStore>();
  ColdStore& cold = *tree.cold;
  // The records before the first op's place stay where they are, numbers and all, unless many
  // are dead: then every record is merged, which drops the dead ones.
  const uint32_t dead = cold.Size() - tree.cold_live;
  const uint32_t from = dead > tree.cold_live / 4 ? 0 : cold.InsertionPoint(*cooling.front());
  // The dead records merged give up their numbers, which records merged in take.
  std::vector<std::pair<OpId, uint32_t>> unnamed;
  if (tree.cold_span > 0) {
    for (uint32_t i = from; i < cold.Size(); i++) {
      if (cold.IsDead(i)) unnamed.emplace_back(cold.Id(i), tree.cold_base + i);
    }
  }
  // Only a store whose strings would pass its bound refuses: the tree stays as it is.
  if (!cold.MergeFrom(from, cooling)) return true;

  DropCooled(tree, cooling);
  for (const auto& [id, number] : unnamed) {
    if (cold_ids_.Get(id) == number) cold_ids_.Erase(id);
  }
  tree.cold_live += static_cast<uint32_t>(cooling.size());
  tree.warm_ops = 0;
  MarkColdLastOnly(tree, from);
  NumberCold(tree, from);
  return true;
}

void OpSet::DropCooled(OpTree& tree, std::span<Op* const> cooling) {
  if (cooling.size() * 2 < tree.ops.size()) {
    for (Op* op : cooling) {
      if (op->IsVisible()) tree.MarkNotVisible(op);
      tree.ops.erase(op);
    }
  } else {
    // Most go: the tree is built again from the ops left, which are in order already.
    OpTree::Ops kept;
    bool kept_visible = false;
    size_t next = 0;
    for (Op* op : tree.ops) {
      if (next < cooling.size() && cooling[next] == op) {
        next++;
        continue;
      }
      kept_visible = kept_visible || (op->key.IsMap() && op->IsVisible());
      kept.insert(kept.end(), op);
    }
    if (kept_visible) {
      for (Op* op : cooling) {
        if (op->IsVisible()) tree.MarkNotVisible(op);
      }
    } else {
      tree.visible_by_key.clear();
    }
    tree.ops = std::move(kept);
  }
  for (Op* op : cooling) {
    const uint32_t slot = full_ids_.Get(op->id);
    full_ids_.Erase(op->id);
    arena_->Free(slot);
  }
}

void OpSet::NumberCold(OpTree& tree, uint32_t from) {
  const ColdStore& cold = tree.Cold();
  if (cold.Size() > tree.cold_span) {
    // Past the numbers kept for the tree: it is numbered anew after every other.
    const uint32_t span = ColdSpan(next_cold_base_, cold.Size());
    if (uint64_t{next_cold_base_} + span >= IdTable::kNone) {
      // Numbers run out: every tree is numbered again from 0.
      IndexCold();
      return;
    }
    if (tree.cold_span > 0) {
      auto at = std::lower_bound(cold_trees_.begin(), cold_trees_.end(), tree.cold_base,
                                 [](const auto& t, uint32_t base) { return t.first < base; });
      if (at != cold_trees_.end() && at->first == tree.cold_base) cold_trees_.erase(at);
    }
    tree.cold_base = next_cold_base_;
    tree.cold_span = span;
    next_cold_base_ += span;
    cold_trees_.emplace_back(tree.cold_base, tree.list_place);
    from = 0;
  }
  for (uint32_t i = from; i < cold.Size(); i++) {
    if (!cold.IsDead(i)) cold_ids_.Set(cold.Id(i), tree.cold_base + i);
  }
}

}  // namespace tavry::crdt::opset
