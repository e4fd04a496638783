// How the actor numbers inside one change become the document's: shared by loading changes,
// applying them and merging documents. Internal to the document package.
#ifndef TAVRY_CRDT_CHANGE_ACTORS_H_
#define TAVRY_CRDT_CHANGE_ACTORS_H_

#include <algorithm>
#include <vector>

#include "crdt/doc_types.h"
#include "crdt/opset/op.h"
#include "crdt/opset/op_set.h"
#include "crdt/storage/change_chunk.h"

namespace tavry::crdt {

// The index of `id` in `actors`, appended at the end when absent.
inline uint32_t EnsureActorIn(std::vector<ActorId>& actors, ByteView id) {
  for (uint32_t i = 0; i < actors.size(); i++) {
    const auto& bytes = actors[i].Bytes();
    if (std::equal(id.begin(), id.end(), bytes.begin(), bytes.end())) return i;
  }
  actors.emplace_back(id);
  return static_cast<uint32_t>(actors.size() - 1);
}

// Maps one id's change-local actor number to the document's through `local` (entry 0 the author).
// A number beyond the change's actor list counts as the change's own actor, so that the same
// change means the same thing whichever way it arrives. REQUIRES: `local` is not empty.
inline OpId MapChangeActor(OpId id, const std::vector<uint32_t>& local) {
  return OpId{id.counter, id.actor_idx < local.size() ? local[id.actor_idx] : local[0]};
}

// MapChangeActor over every id of `op`. REQUIRES: `local` is not empty.
inline void MapChangeActors(opset::Op& op, const std::vector<uint32_t>& local) {
  auto map = [&](OpId& id) { id = MapChangeActor(id, local); };
  map(op.id);
  if (op.obj.op_id.counter != 0) map(op.obj.op_id);
  if (!op.key.ElemId().IsZero()) op.key.RewriteElem(map);
  for (OpId& p : op.pred) map(p);
}

// Puts one decoded op of a change into `set` (actors mapped through `local`, predecessors told of
// their successor); returns its counter. REQUIRES: `local` is not empty.
inline uint64_t InsertChangeOp(opset::OpSet& set, opset::Op& op,
                               const std::vector<uint32_t>& local) {
  MapChangeActors(op, local);
  for (OpId p : op.pred) set.UpdateSucc(p, op.id);
  set.InsertOp(op);
  return op.id.counter;
}

// The record of change `c`, whose ops reach up to `max_op`.
inline opset::ChangeRecord ChangeRecordOf(const storage::ParsedChange& c, const ChangeHash& hash,
                                          const std::vector<uint32_t>& local, uint64_t max_op) {
  return opset::ChangeRecord{.hash = hash,
                             .actor_idx = local[0],
                             .seq = c.seq,
                             .max_op = max_op,
                             .time = c.timestamp,
                             .message = c.message,
                             .dep_hashes = c.deps};
}

// Puts the decoded `ops` of change `c` into `set` as InsertChangeOp does and returns the change's
// record. REQUIRES: `local` is not empty.
inline opset::ChangeRecord InsertChangeOps(opset::OpSet& set, const storage::ParsedChange& c,
                                           const ChangeHash& hash, std::vector<opset::Op>& ops,
                                           const std::vector<uint32_t>& local) {
  uint64_t max_op = c.start_op;
  for (opset::Op& op : ops) max_op = std::max(max_op, InsertChangeOp(set, op, local));
  return ChangeRecordOf(c, hash, local, max_op);
}

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_CHANGE_ACTORS_H_
