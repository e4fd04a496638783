// Commit, save and load: the document in memory and its binary form.
#include <fmt/format.h>

#include <algorithm>

#include "absl/container/flat_hash_set.h"
#include "base/clock.h"
#include "crdt/columnar/doc_ops.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/columnar/op_writer.h"
#include "crdt/doc.h"
#include "crdt/errors.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"
#include "crdt/storage/load.h"

namespace tavry::crdt {

using base::Error;
using base::Result;
using opset::ChangeRecord;
using opset::Op;

namespace {

struct Built {
  opset::OpSet op_set;
  std::vector<ActorId> actors;
  std::vector<ChangeHash> heads;
  std::vector<ChangeRecord> records;
};

uint32_t indexOf(std::vector<ActorId>& actors, ByteView id) {
  for (uint32_t i = 0; i < actors.size(); i++) {
    if (std::equal(id.begin(), id.end(), actors[i].Bytes().begin(), actors[i].Bytes().end()))
      return i;
  }
  actors.emplace_back(id);
  return static_cast<uint32_t>(actors.size() - 1);
}

// Maps change-local actor numbers to the document's. A number beyond the change's actor list
// counts as the change's own actor, as it does when a change is applied to a document, so that the
// same change means the same thing whichever way it arrives.
void mapActors(Op& op, const std::vector<uint32_t>& local) {
  auto map = [&](OpId& id) {
    id.actor_idx = id.actor_idx < local.size() ? local[id.actor_idx] : local[0];
  };
  map(op.id);
  if (op.obj.op_id.counter != 0) map(op.obj.op_id);
  if (op.key.IsSeq() && !op.key.elem_id.IsZero()) map(op.key.elem_id);
  for (OpId& p : op.pred) map(p);
}

Result<Built> buildFromChanges(const std::vector<storage::ParsedChange>& changes,
                               columnar::InputBudget& budget) {
  Built b;
  absl::flat_hash_set<ChangeHash> depended;
  for (const storage::ParsedChange& c : changes) {
    for (const ChangeHash& d : c.deps) depended.insert(d);
  }
  for (const storage::ParsedChange& c : changes) {
    if (!depended.contains(c.hash)) b.heads.push_back(c.hash);
  }
  for (const storage::ParsedChange& c : changes) {
    std::vector<uint32_t> local{indexOf(b.actors, c.actor)};
    for (const Bytes& other : c.other_actors) local.push_back(indexOf(b.actors, other));
    TAVRY_ASSIGN_OR_RETURN(
        std::vector<Op> ops,
        base::Prefixed("decoding change ops: ", columnar::DecodeChangeOps(c.op_columns, budget)));
    uint64_t max_op = c.start_op;
    for (Op& op : ops) {
      mapActors(op, local);
      for (OpId p : op.pred) b.op_set.UpdateSucc(p, op.id);
      b.op_set.InsertOp(op);
      max_op = std::max(max_op, op.id.counter);
    }
    b.records.push_back(ChangeRecord{.hash = c.hash,
                                     .actor_idx = local[0],
                                     .seq = c.seq,
                                     .max_op = max_op,
                                     .time = c.timestamp,
                                     .message = c.message,
                                     .dep_hashes = c.deps});
  }
  b.op_set.SortAndReindex();
  b.op_set.SetActors(b.actors);
  return b;
}

}  // namespace

Result<Doc> Doc::Load(ByteView bytes) {
  columnar::InputBudget budget(bytes.size());
  auto loaded = storage::Load(bytes, budget);
  if (!loaded.ok()) {
    return Error::WrapText("invalid document: " + loaded.error().Text(), ErrInvalidDocument,
                           loaded.error());
  }
  Doc doc{ActorId()};
  if (loaded->document) {
    const storage::ParsedDocument& chunk = *loaded->document;
    doc.actors_.clear();
    for (const Bytes& a : chunk.actors) doc.actors_.emplace_back(a);
    doc.heads_ = chunk.heads;
    TAVRY_ASSIGN_OR_RETURN(
        doc.op_set_, base::Prefixed("decoding ops: ",
                                    columnar::DecodeOps(chunk.op_columns, doc.actors_, budget)));
    TAVRY_ASSIGN_OR_RETURN(doc.history_, ChunkHistory::FromChunk(chunk, budget));
  } else {
    TAVRY_ASSIGN_OR_RETURN(Built built, base::Prefixed("building from changes: ",
                                                       buildFromChanges(loaded->changes, budget)));
    doc.op_set_ = std::move(built.op_set);
    doc.actors_ = std::move(built.actors);
    doc.heads_ = std::move(built.heads);
    doc.change_records_ = std::move(built.records);
    for (const storage::ParsedChange& c : loaded->changes) {
      if (!c.raw_data.empty())
        doc.change_data_[c.hash] = Bytes(c.raw_data.begin(), c.raw_data.end());
    }
  }
  // A document with no actor at all could not write a single op; it gets a fresh writer.
  if (doc.actors_.empty()) {
    doc.actors_.push_back(NewActorId());
    doc.op_set_.SetActors(doc.actors_);
  }
  doc.actor_idx_ = 0;
  doc.CanonicalizeActors();
  uint64_t max_op = doc.op_set_.MaxOp();
  uint64_t seq = doc.history_.MaxSeqOf(doc.actor_idx_);
  for (const ChangeRecord& r : doc.change_records_) {
    max_op = std::max(max_op, r.max_op);
    if (r.actor_idx == doc.actor_idx_) seq = std::max(seq, r.seq);
  }
  doc.next_op_ = max_op + 1;
  // The writer's earlier changes are in the history: starting again at 1 would give two different
  // changes the same actor and sequence number.
  doc.seq_ = seq + 1;
  return doc;
}

Result<Doc> Doc::LoadWithActorId(ByteView bytes, ActorId actor) {
  TAVRY_ASSIGN_OR_RETURN(Doc doc, Load(bytes));
  if (std::find(doc.actors_.begin(), doc.actors_.end(), actor) != doc.actors_.end()) {
    return Error::WrapText(ErrActorAlreadyPresent.Text() + ": " + actor.Hex(),
                           ErrActorAlreadyPresent);
  }
  doc.actors_.push_back(std::move(actor));
  doc.op_set_.SetActors(doc.actors_);
  doc.actor_idx_ = static_cast<uint32_t>(doc.actors_.size() - 1);
  doc.seq_ = 1;
  doc.CanonicalizeActors();
  return doc;
}

void Doc::Commit(std::string_view message, int64_t time) {
  if (pending_ops_.empty()) return;
  uint64_t start_op = pending_ops_.front().counter;
  auto [ops, others] = EncodeLocalActors();
  Bytes body =
      storage::AppendChangeChunkData(heads_, actors_[actor_idx_].Bytes(), seq_, start_op, time,
                                     std::string(message), others, columnar::EncodeChangeOps(ops));
  ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, body);
  change_data_[hash] = std::move(body);
  CloseChange(hash, time, std::string(message));
}

Bytes Doc::Save() {
  Commit("", base::NowUnixMillis());
  std::vector<Bytes> actors;
  actors.reserve(actors_.size());
  for (const ActorId& a : actors_) actors.push_back(a.Bytes());
  columnar::OpColumnWriter ops(/*with_succ=*/true);
  op_set_.ForEachOpSorted([&](const Op& op) { ops.Add(op); });
  return storage::SaveDocument(actors, heads_, history_.Encode(change_records_),
                               std::move(ops).Finish());
}

}  // namespace tavry::crdt
