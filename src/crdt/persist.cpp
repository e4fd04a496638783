// Commit, save and load: the document in memory and its binary form.
#include <fmt/format.h>

#include <algorithm>

#include "absl/container/flat_hash_set.h"
#include "base/clock.h"
#include "crdt/change_actors.h"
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
    std::vector<uint32_t> local{EnsureActorIn(b.actors, c.actor)};
    for (const Bytes& other : c.other_actors) local.push_back(EnsureActorIn(b.actors, other));
    TAVRY_ASSIGN_OR_RETURN(
        std::vector<Op> ops,
        base::Prefixed("decoding change ops: ", columnar::DecodeChangeOps(c.op_columns, budget)));
    uint64_t max_op = c.start_op;
    for (Op& op : ops) {
      MapChangeActors(op, local);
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
    doc.history_ =
        ChunkHistory::FromChunk(chunk, columnar::DecodeChangeCols(chunk.change_columns, budget));
  } else {
    TAVRY_ASSIGN_OR_RETURN(Built built, base::Prefixed("building from changes: ",
                                                       buildFromChanges(loaded->changes, budget)));
    doc.op_set_ = std::move(built.op_set);
    doc.actors_ = std::move(built.actors);
    doc.heads_ = std::move(built.heads);
    for (ChangeRecord& r : built.records) doc.AddRecord(std::move(r));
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
  if (!doc.history_.Damage().ok()) {
    // The writer's earlier sequence numbers are lost with the history: a fresh writer cannot
    // repeat one. It stays last, so the loaded columns keep naming the right actors.
    doc.actors_.push_back(NewActorId());
    doc.op_set_.SetActors(doc.actors_);
    doc.actor_idx_ = static_cast<uint32_t>(doc.actors_.size() - 1);
    doc.seq_ = 1;
  }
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
  std::vector<Op> pending;
  pending.reserve(pending_ops_.size());
  for (OpId id : pending_ops_) {
    if (std::optional<Op> copy = op_set_.CopyOp(id)) pending.push_back(std::move(*copy));
  }
  auto [ops, others] = EncodeLocalActors(std::move(pending), actor_idx_);
  Bytes body =
      storage::AppendChangeChunkData(heads_, actors_[actor_idx_].Bytes(), seq_, start_op, time,
                                     std::string(message), others, columnar::EncodeChangeOps(ops));
  ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, body);
  change_data_[hash] = std::move(body);
  CloseChange(hash, time, std::string(message));
}

Result<Bytes> Doc::Save() {
  Commit("", base::NowUnixMillis());
  size_t table = actors_.size();
  // The fresh writer of a damaged history that wrote nothing stays out, so that the document
  // saves exactly as it was loaded.
  if (!history_.Damage().ok() && seq_ == 1 && actor_idx_ + 1 == table) table--;
  std::vector<Bytes> actors;
  actors.reserve(table);
  for (size_t i = 0; i < table; i++) actors.push_back(actors_[i].Bytes());
  columnar::OpColumnWriter ops(/*with_succ=*/true);
  op_set_.ForEachOpSorted([&](const Op& op) { ops.Add(op); });
  TAVRY_ASSIGN_OR_RETURN(std::vector<columnar::RawColumn> history,
                         history_.Encode(change_records_));
  return storage::SaveDocument(actors, heads_, history, std::move(ops).Finish());
}

}  // namespace tavry::crdt
