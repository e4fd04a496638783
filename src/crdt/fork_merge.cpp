// Forking a document under a new actor and merging another document into this one.
#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/held_ops.h"

namespace tavry::crdt {

using opset::Op;

namespace {

// Maps an actor index through the merge's actor map; an index the other table does not hold
// becomes the first entry's actor, as in a change.
void remapId(OpId& id, const std::vector<uint32_t>& map) {
  id.actor_idx = id.actor_idx < map.size() ? map[id.actor_idx] : (map.empty() ? 0 : map[0]);
}

void remapOp(Op& op, const std::vector<uint32_t>& map) {
  remapId(op.id, map);
  if (op.obj.op_id.counter != 0) remapId(op.obj.op_id, map);
  if (!op.key.ElemId().IsZero()) op.key.RewriteElem([&](OpId& elem) { remapId(elem, map); });
  for (OpId& p : op.pred) remapId(p, map);
  for (OpId& s : op.succ) remapId(s, map);
}

base::Error cannotMerge(std::string_view why) {
  return base::Error::New(std::string("crdt: cannot merge: ") + std::string(why));
}

}  // namespace

Doc Doc::Fork() { return ForkWithActorId(NewActorId()); }

Doc Doc::ForkWithActorId(ActorId actor) {
  Commit("", 0);
  Doc fork(actor);
  fork.s_->op_set = s_->op_set.Clone();
  fork.s_->actors = s_->actors;
  fork.s_->actors.push_back(std::move(actor));
  fork.s_->op_set.SetActors(fork.s_->actors);
  fork.s_->actor_idx = static_cast<uint32_t>(fork.s_->actors.size() - 1);
  fork.s_->heads = s_->heads;
  fork.s_->change_records = s_->change_records;
  fork.s_->ChangeData() = s_->ChangeData();
  fork.s_->history = s_->history;
  fork.s_->loaded_named = s_->loaded_named;
  fork.s_->loaded_bodies = s_->loaded_bodies;
  fork.s_->next_op = s_->next_op;
  fork.s_->seq = 1;
  return fork;
}

base::Result<void> Doc::Merge(const Doc& other) {
  // The other's loaded history comes over as records of its changes, named from its ops.
  std::vector<opset::ChangeRecord> loaded;
  if (!other.s_->history.empty()) {
    if (!other.s_->history.Damage().ok()) {
      return cannotMerge("the other document's history is damaged");
    }
    TAVRY_ASSIGN_OR_RETURN(loaded, other.LoadedRecords());
  }
  Commit("", 0);

  for (const auto& [hash, body] : other.s_->ChangeData()) s_->ChangeData().try_emplace(hash, body);
  // New actors take their sorted places first, so that re-sorting the table renumbers only the
  // ops held before the merge.
  for (const ActorId& a : other.s_->actors) EnsureActor(a.Bytes());
  CanonicalizeActors();
  std::vector<uint32_t> actor_map;
  actor_map.reserve(other.s_->actors.size());
  for (const ActorId& a : other.s_->actors) actor_map.push_back(EnsureActor(a.Bytes()));
  for (const std::vector<opset::ChangeRecord>* records :
       {&std::as_const(loaded), &std::as_const(other.s_->change_records)}) {
    for (const opset::ChangeRecord& r : *records) {
      // Bytes may have come over just now: only a record or a loaded change counts as held.
      if (RecordsChange(r.hash)) continue;
      opset::ChangeRecord copy = r;
      if (copy.actor_idx < actor_map.size()) copy.actor_idx = actor_map[copy.actor_idx];
      AddRecord(std::move(copy));
    }
  }
  MergeOps(other, actor_map);

  std::vector<ChangeHash> candidates = s_->heads;
  for (const ChangeHash& h : other.s_->heads) {
    if (std::find(candidates.begin(), candidates.end(), h) == candidates.end()) {
      candidates.push_back(h);
    }
  }
  absl::flat_hash_set<ChangeHash> covered;
  for (const opset::ChangeRecord& r : s_->change_records)
    covered.insert(r.dep_hashes.begin(), r.dep_hashes.end());
  s_->heads.clear();
  for (const ChangeHash& h : candidates) {
    if (!covered.contains(h)) s_->heads.push_back(h);
  }
  if (s_->heads.empty()) s_->heads = std::move(candidates);
  CanonicalizeActors();
  s_->op_set.CoolMapOps();
  return base::Ok();
}

void Doc::MergeOps(const Doc& other, const std::vector<uint32_t>& actor_map) {
  const opset::OpSet& ours = s_->op_set;
  auto own = [&](OpId id) {
    return ours.VisitOp(
        id, [](const Op&) {}, [](const opset::CompactOp&, ObjId) {});
  };
  uint64_t first_pending =
      other.s_->pending_ops.empty() ? UINT64_MAX : other.s_->pending_ops.front().counter;
  // The other's ops held in place, under their ids here; the new ones are copied one at a time.
  HeldOps held;
  std::vector<HeldOps::Held> fresh;
  // Ops loaded from a document chunk carry successors only: predecessors are derived from them,
  // as (successor, op) pairs in the order met. Only a new op asks for its predecessors, so a
  // successor held here already needs no check.
  std::vector<std::pair<OpId, OpId>> preds;
  auto take = [&](HeldOps::Held op, std::span<const OpId> succ) {
    // The other's pending ops belong to no change yet.
    if (op.id.actor_idx == other.s_->actor_idx && op.id.counter >= first_pending) return;
    remapId(op.id, actor_map);
    for (OpId s : succ) {
      remapId(s, actor_map);
      preds.emplace_back(s, op.id);
    }
    if (!own(op.id)) fresh.push_back(op);
  };
  other.s_->op_set.ForEachOpSorted([&](const Op& op) { take(held.Hold(op), op.succ); },
                                   [&](const opset::CompactOp& op, ObjId obj) {
                                     OpId succ = op.HasSucc() ? op.Succ() : OpId{};
                                     take(held.Hold(op, obj),
                                          std::span<const OpId>(&succ, op.HasSucc() ? 1 : 0));
                                   },
                                   [&](const Op& op) { take(held.HoldCopy(op), op.succ); });
  if (fresh.empty()) return;
  // Counter order puts every op after the ops it names: predecessors, elements, objects.
  SortByOpId(fresh, [](const HeldOps::Held& op) { return op.id; });
  SortByOpId(preds, [](const auto& p) { return p.first; });
  Op op;
  for (const HeldOps::Held& theirs : fresh) {
    held.Assign(theirs, op);
    remapOp(op, actor_map);
    op.succ.clear();
    op.pred.clear();
    auto pred = std::lower_bound(preds.begin(), preds.end(), op.id,
                                 [](const auto& p, OpId id) { return p.first < id; });
    for (; pred != preds.end() && pred->first == op.id; ++pred) op.pred.push_back(pred->second);
    for (OpId p : op.pred) s_->op_set.UpdateSucc(p, op.id);
    s_->op_set.InsertOp(op);
  }
  s_->next_op = std::max(s_->next_op, s_->op_set.MaxOp() + 1);
}

}  // namespace tavry::crdt
