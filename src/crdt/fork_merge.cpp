// Forking a document under a new actor and merging another document into this one.
#include <algorithm>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "crdt/doc.h"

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
  fork.op_set_ = op_set_.Clone();
  fork.actors_ = actors_;
  fork.actors_.push_back(std::move(actor));
  fork.op_set_.SetActors(fork.actors_);
  fork.actor_idx_ = static_cast<uint32_t>(fork.actors_.size() - 1);
  fork.heads_ = heads_;
  fork.change_records_ = change_records_;
  fork.record_index_ = record_index_;
  fork.change_data_ = change_data_;
  fork.history_ = history_;
  fork.loaded_named_ = loaded_named_;
  fork.next_op_ = next_op_;
  fork.seq_ = 1;
  return fork;
}

base::Result<void> Doc::Merge(const Doc& other) {
  // The other's loaded history comes over as records of its changes, named from its ops.
  std::vector<opset::ChangeRecord> loaded;
  if (!other.history_.empty()) {
    if (!other.history_.Damage().ok()) {
      return cannotMerge("the other document's history is damaged");
    }
    TAVRY_ASSIGN_OR_RETURN(loaded, other.LoadedRecords());
  }
  Commit("", 0);

  for (const auto& [hash, body] : other.change_data_) {
    if (!change_data_.contains(hash)) change_data_.emplace(hash, body);
  }
  // New actors take their sorted places first, so that re-sorting the table renumbers only the
  // ops held before the merge.
  for (const ActorId& a : other.actors_) EnsureActor(a.Bytes());
  CanonicalizeActors();
  std::vector<uint32_t> actor_map;
  actor_map.reserve(other.actors_.size());
  for (const ActorId& a : other.actors_) actor_map.push_back(EnsureActor(a.Bytes()));
  for (const std::vector<opset::ChangeRecord>* records :
       {&std::as_const(loaded), &other.change_records_}) {
    for (const opset::ChangeRecord& r : *records) {
      // Bytes may have come over just now: only a record or a loaded change counts as held.
      if (record_index_.contains(r.hash) || history_.RowOf(r.hash)) continue;
      opset::ChangeRecord copy = r;
      if (copy.actor_idx < actor_map.size()) copy.actor_idx = actor_map[copy.actor_idx];
      AddRecord(std::move(copy));
    }
  }
  MergeOps(other, actor_map);

  std::vector<ChangeHash> candidates = heads_;
  for (const ChangeHash& h : other.heads_) {
    if (std::find(candidates.begin(), candidates.end(), h) == candidates.end()) {
      candidates.push_back(h);
    }
  }
  absl::flat_hash_set<ChangeHash> covered;
  for (const opset::ChangeRecord& r : change_records_)
    covered.insert(r.dep_hashes.begin(), r.dep_hashes.end());
  heads_.clear();
  for (const ChangeHash& h : candidates) {
    if (!covered.contains(h)) heads_.push_back(h);
  }
  if (heads_.empty()) heads_ = std::move(candidates);
  CanonicalizeActors();
  return base::Ok();
}

void Doc::MergeOps(const Doc& other, const std::vector<uint32_t>& actor_map) {
  absl::flat_hash_set<OpId> own;
  own.reserve(op_set_.Len());
  op_set_.ForEachOpSorted([&](const Op& op) { own.insert(op.id); });
  std::vector<Op> fresh;
  uint64_t first_pending =
      other.pending_ops_.empty() ? UINT64_MAX : other.pending_ops_.front().counter;
  // Ops loaded from a document chunk carry successors only: predecessors are derived from them.
  absl::flat_hash_map<OpId, std::vector<OpId>> preds;
  other.op_set_.ForEachOpSorted([&](const Op& theirs) {
    // The other's pending ops belong to no change yet.
    if (theirs.id.actor_idx == other.actor_idx_ && theirs.id.counter >= first_pending) return;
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
    for (OpId p : op.pred) op_set_.UpdateSucc(p, op.id);
    op_set_.InsertOp(op);
  }
  next_op_ = std::max(next_op_, op_set_.MaxOp() + 1);
}

}  // namespace tavry::crdt
