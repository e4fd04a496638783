// Taking back the ops of a failed edit. A rebuild of the whole op set would do it as well, but
// would cost a large note hundreds of milliseconds and its compact forms; an edit is a handful
// of ops, each undone where it lies.
#include <span>

#include "crdt/opset/compact_store.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_index.h"

namespace tavry::crdt::opset {
namespace {

// The sequence cache has no way to take an element out: it is built again when next read.
void DropSeqCache(OpTree& tree) {
  tree.seq.reset();
  tree.seq_irregular = false;
}

}  // namespace

void OpSet::DropOps(std::span<const OpId> ids) {
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) DropOp(*it);
}

void OpSet::DropOp(OpId id) {
  if (Op* op = FullOp(id)) {
    for (OpId pred : op->pred) DropSucc(pred, id);
    if (OpTree* tree = FindTree(op->obj)) {
      if (op->key.IsSeq()) {
        DropSeqCache(*tree);
      } else if (op->IsVisible()) {
        tree->MarkNotVisible(op);
      }
      tree->ops.erase(op);
    }
    if (IsMake(op->action)) obj_info_.erase(op->id);
    const uint32_t slot = full_ids_.Get(id);
    full_ids_.Erase(id);
    arena_->Free(slot);
    return;
  }
  // A new op is never cold: cooling waits until no op is left to drop.
  std::optional<CompactPlace> place = FindCompact(id);
  if (!place) return;
  CompactOps& compacts = *place->tree->compacts;
  const CompactOp c = compacts.store[place->index];
  if (c.HasPred()) DropSucc(c.KeyElem(), id);
  // A promoted record whose id names no full op reads as no op at all.
  compacts.store.SetPromoted(place->index);
  compacts.live--;
  DropSeqCache(*place->tree);
}

void OpSet::DropSucc(OpId target, OpId succ) {
  if (Op* op = FullOp(target)) {
    const bool was_visible = op->IsVisible();
    erase_if(op->succ, [&](OpId s) { return s == succ; });
    OpTree* tree = FindTree(op->obj);
    if (tree == nullptr || was_visible || !op->IsVisible()) return;
    if (op->key.IsMap()) {
      tree->MarkVisible(op);
    } else {
      DropSeqCache(*tree);
    }
    return;
  }
  std::optional<CompactPlace> place = FindCompact(target);
  if (!place) {
    std::optional<ColdPlace> cold = FindCold(target);
    if (!cold || cold->tree->Cold().Succ(cold->index) != succ) return;
    const uint32_t i = cold->index;
    ColdStore& store = *cold->tree->cold;
    store.ClearSucc(i);
    // Current again: a tree that reads only the last record of each key must read them all
    // unless this is one.
    if (i + 1 < store.Size() && store.KeyIndex(i + 1) == store.KeyIndex(i)) {
      cold->tree->cold_last_only = false;
    }
    return;
  }
  CompactStore& store = place->tree->compacts->store;
  if (!store.HasSucc(place->index) || store[place->index].Succ() != succ) return;
  store.ClearSucc(place->index);
  DropSeqCache(*place->tree);
}

}  // namespace tavry::crdt::opset
