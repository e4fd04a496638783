// Renumbering the actors of an op set in place. A document takes a new actor into its sorted
// table whenever it is opened by a new writer; rebuilding the op set from copies of every op for
// that cost a long note seconds and hundreds of megabytes.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_index.h"

namespace tavry::crdt::opset {

void OpSet::RenumberActors(std::span<const uint32_t> new_index) {
  auto renumber = [&](OpId id) { return RenumberedId(id, new_index); };
  // A record whose ids would not fit it any more is kept as a full op first; while every new
  // index fits, every record does.
  if (std::any_of(new_index.begin(), new_index.end(), [](uint32_t i) {
        return !CompactOp::Holds(OpId{1, i});
      })) {
    for (OpTree* tree : tree_list_) {
      const CompactStore& store = tree->Compact();
      for (uint32_t i = 0; i < store.Size(); i++) {
        if (!store.IsPromoted(i) && !store.FitsRenumbered(i, renumber)) {
          Promote(*tree, i);
        }
      }
    }
  }
  // A new writer taken into a sorted table leaves the others in their order, and every op in
  // its place in tree order.
  const bool keeps_order = std::adjacent_find(new_index.begin(), new_index.end(),
                                              std::greater_equal<>()) == new_index.end();
  PromoteColdForRenumbering(new_index, keeps_order);
  absl::flat_hash_map<ObjId, std::unique_ptr<OpTree>> trees;
  trees.reserve(trees_.size());
  for (auto& [obj, tree] : trees_) {
    tree->obj.op_id = renumber(tree->obj.op_id);
    std::vector<Op*> ops(tree->ops.begin(), tree->ops.end());
    tree->ops.clear();
    for (Op* op : ops) {
      op->id = renumber(op->id);
      op->obj.op_id = renumber(op->obj.op_id);
      op->key.RewriteElem([&](OpId& elem) { elem = renumber(elem); });
      if (op->elem_id.has_value()) op->elem_id = renumber(*op->elem_id);
      for (OpId& s : op->succ) s = renumber(s);
      for (OpId& p : op->pred) p = renumber(p);
    }
    tree->ops.insert(ops.begin(), ops.end());
    if (CompactOps* compacts = tree->compacts.get()) {
      compacts->store.RenumberActors(renumber);
      if (!keeps_order) {
        // Records of several actors with equal counters may change places in tree order.
        compacts->order.clear();
        compacts->ordered = 0;
        compacts->inserts.clear();
      }
    }
    tree->seq.reset();
    tree->seq_irregular = false;
    trees.emplace(tree->obj, std::move(tree));
  }
  trees_ = std::move(trees);
  last_tree_.tree = nullptr;
  IndexArena();
  for (OpTree* tree : tree_list_) {
    if (tree->cold) tree->cold->RenumberActors(renumber);
  }
  IndexCold();
  std::vector<std::pair<uint64_t, CompactRun>> runs;
  runs.reserve(compact_runs_.size());
  for (const auto& [key, run] : compact_runs_) {
    OpId first = renumber(OpId{key & UINT32_MAX, static_cast<uint32_t>(key >> 32)});
    runs.emplace_back(RunKey(first.actor_idx, first.counter), run);
  }
  std::sort(runs.begin(), runs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  compact_runs_ = CompactRuns(runs.begin(), runs.end());
  absl::flat_hash_map<OpId, ObjInfo> info;
  info.reserve(obj_info_.size());
  for (const auto& [id, made] : obj_info_) {
    info.emplace(renumber(id), ObjInfo{ObjId{renumber(made.parent.op_id)}, made.obj_type});
  }
  obj_info_ = std::move(info);
}

void OpSet::PromoteColdForRenumbering(std::span<const uint32_t> new_index, bool keeps_order) {
  auto renumber = [&](OpId id) { return RenumberedId(id, new_index); };
  // Cold records are kept in tree order, never sorted: one keeps its place only while the ids
  // of its key keep their order, as they do when every index keeps its order and is renumbered
  // (an index past the table keeps its own, and may pass one renumbered).
  auto keeps_place = [&](const ColdStore& cold, uint32_t i) {
    OpId id = cold.Id(i);
    return keeps_order && (id.counter == 0 || id.actor_idx < new_index.size()) &&
           cold.FitsRenumbered(i, renumber);
  };
  for (const auto& [base, place] : cold_trees_) {
    OpTree& tree = *tree_list_[place];
    const ColdStore& cold = tree.Cold();
    for (uint32_t i = 0; i < cold.Size() && tree.cold_live > 0; i++) {
      if (!cold.IsDead(i) && !keeps_place(cold, i)) PromoteCold(tree, i);
    }
  }
}

}  // namespace tavry::crdt::opset
