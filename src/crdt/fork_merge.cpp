// Forking a document under a new actor and merging another document into this one.
#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"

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
  if (op.key.IsSeq() && !op.key.elem_id.IsZero()) remapId(op.key.elem_id, map);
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
      if (s_->RecordIndex().contains(r.hash) || s_->history.RowOf(r.hash)) continue;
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
  return base::Ok();
}

void Doc::MergeOps(const Doc& other, const std::vector<uint32_t>& actor_map) {
  absl::flat_hash_set<OpId> own;
  own.reserve(s_->op_set.Len());
  s_->op_set.ForEachOpSorted([&](const Op& op) { own.insert(op.id); });
  std::vector<Op> fresh;
  uint64_t first_pending =
      other.s_->pending_ops.empty() ? UINT64_MAX : other.s_->pending_ops.front().counter;
  // Ops loaded from a document chunk carry successors only: predecessors are derived from them.
  absl::flat_hash_map<OpId, std::vector<OpId>> preds;
  other.s_->op_set.ForEachOpSorted([&](const Op& theirs) {
    // The other's pending ops belong to no change yet.
    if (theirs.id.actor_idx == other.s_->actor_idx && theirs.id.counter >= first_pending) return;
    Op op = theirs;
    remapOp(op, actor_map);
    bool is_new = !own.contains(op.id);
    for (const OpId& s : op.succ) {
      if (!own.contains(s)) preds[s].push_back(op.id);
    }
    if (is_new) fresh.push_back(std::move(op));
  });
  if (fresh.empty()) return;
  // Counter order puts every op after the ops it names: predecessors, elements, objects.
  std::sort(fresh.begin(), fresh.end(), [](const Op& a, const Op& b) { return a.id < b.id; });
  for (Op& op : fresh) {
    op.succ.clear();
    auto it = preds.find(op.id);
    op.pred = it == preds.end() ? std::vector<OpId>{} : std::move(it->second);
    for (OpId p : op.pred) s_->op_set.UpdateSucc(p, op.id);
    s_->op_set.InsertOp(op);
  }
  s_->next_op = std::max(s_->next_op, s_->op_set.MaxOp() + 1);
}

}  // namespace tavry::crdt
