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
#include "crdt/doc_state.h"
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

// The largest change after which the committer keeps its encoder's buffers.
constexpr size_t kKeptEncoderBytes = size_t{1} << 16;

// The most ops and predecessors one committed change holds. A paste of a book is committed as a
// chain of changes this large, each far below what readers take in one change
// (columnar::kMaxChangeOps) and decoded within their default memory budget, so a long note's
// history reads everywhere a short one's does.
constexpr size_t kMaxCommittedEntries = size_t{1} << 19;

struct Built {
  opset::OpSet op_set;
  std::vector<ActorId> actors;
  std::vector<ChangeHash> heads;
  std::vector<ChangeRecord> records;
};

Result<Built> buildFromChanges(const std::vector<storage::ParsedChange>& changes,
                               budget::InputBudget& budget) {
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
    // Each op goes into the set as it is read: a long change's ops are never all held at once
    // beside the set they go into.
    uint64_t max_op = c.start_op;
    TAVRY_RETURN_IF_ERROR(
        base::Prefixed("decoding change ops: ",
                       columnar::VisitChangeOps(c.op_columns, budget, [&](Op& op) -> Result<void> {
                         max_op = std::max(max_op, InsertChangeOp(b.op_set, op, local));
                         return base::Ok();
                       })));
    b.records.push_back(ChangeRecordOf(c, c.hash, local, max_op));
  }
  b.op_set.SortAndReindex();
  b.op_set.SetActors(b.actors);
  return b;
}

}  // namespace

Result<Doc> Doc::Load(ByteView bytes, const LoadOptions& options) {
  budget::InputBudget budget(bytes.size(),
                             options.own_document
                                 ? budget::OwnCeilings(bytes.size(), options.memory_budget)
                                 : budget::BudgetCeilings{.memory_bytes = options.memory_budget});
  const auto invalid = [](const Error& e) {
    return Error::WrapText("invalid document: " + e.Text(), ErrInvalidDocument, e);
  };
  storage::LateHash late;
  auto loaded = storage::Load(bytes, budget, late);
  if (!loaded.ok()) return invalid(loaded.error());
  Doc doc{ActorId()};
  if (loaded->document) {
    storage::ParsedDocument& chunk = *loaded->document;
    doc.s_->actors.clear();
    for (const Bytes& a : chunk.actors) doc.s_->actors.emplace_back(a);
    doc.s_->heads = chunk.heads;
    auto ops = columnar::DecodeOps(chunk.op_columns, doc.s_->actors, budget);
    if (late.Started()) {
      auto hash = storage::LateChecked(late);
      if (!hash.ok()) return invalid(hash.error());
      chunk.hash = *hash;
    }
    TAVRY_ASSIGN_OR_RETURN(doc.s_->op_set, base::Prefixed("decoding ops: ", std::move(ops)));
    doc.s_->history = ChunkHistory::FromChunk(chunk, budget);
  } else {
    TAVRY_ASSIGN_OR_RETURN(Built built, base::Prefixed("building from changes: ",
                                                       buildFromChanges(loaded->changes, budget)));
    doc.s_->op_set = std::move(built.op_set);
    doc.s_->actors = std::move(built.actors);
    doc.s_->heads = std::move(built.heads);
    for (ChangeRecord& r : built.records) doc.AddRecord(std::move(r));
    for (const storage::ParsedChange& c : loaded->changes) {
      if (!c.raw_data.empty()) doc.s_->AddBody(c.hash, Bytes(c.raw_data.begin(), c.raw_data.end()));
    }
  }
  // A document with no actor at all could not write a single op; it gets a fresh writer.
  if (doc.s_->actors.empty()) {
    doc.s_->actors.push_back(NewActorId());
    doc.s_->op_set.SetActors(doc.s_->actors);
  }
  doc.s_->actor_idx = 0;
  doc.CanonicalizeActors();
  uint64_t max_op = doc.s_->op_set.MaxOp();
  uint64_t seq = doc.s_->history.MaxSeqOf(doc.s_->actor_idx);
  for (const ChangeRecord& r : doc.s_->change_records) {
    max_op = std::max(max_op, r.max_op);
    if (r.actor_idx == doc.s_->actor_idx) seq = std::max(seq, r.seq);
  }
  doc.s_->next_op = max_op + 1;
  // The writer's earlier changes are in the history: starting again at 1 would give two different
  // changes the same actor and sequence number.
  doc.s_->seq = seq + 1;
  if (!doc.s_->history.Damage().ok()) {
    // The writer's earlier sequence numbers are lost with the history: a fresh writer cannot
    // repeat one. It stays last, so the loaded columns keep naming the right actors.
    doc.s_->actors.push_back(NewActorId());
    doc.s_->op_set.SetActors(doc.s_->actors);
    doc.s_->actor_idx = static_cast<uint32_t>(doc.s_->actors.size() - 1);
    doc.s_->seq = 1;
  }
  return doc;
}

Result<Doc> Doc::LoadWithActorId(ByteView bytes, ActorId actor, const LoadOptions& options) {
  TAVRY_ASSIGN_OR_RETURN(Doc doc, Load(bytes, options));
  if (std::find(doc.s_->actors.begin(), doc.s_->actors.end(), actor) != doc.s_->actors.end()) {
    return Error::WrapText(ErrActorAlreadyPresent.Text() + ": " + actor.Hex(),
                           ErrActorAlreadyPresent);
  }
  doc.s_->actors.push_back(std::move(actor));
  doc.s_->op_set.SetActors(doc.s_->actors);
  doc.s_->actor_idx = static_cast<uint32_t>(doc.s_->actors.size() - 1);
  doc.s_->seq = 1;
  doc.CanonicalizeActors();
  return doc;
}

void Doc::Commit(std::string_view message, int64_t time) {
  if (s_->pending_ops.empty()) return;
  if (s_->encoder == nullptr) s_->encoder = std::make_unique<ChangeEncoder>();
  ChangeEncoder& encoder = *s_->encoder;
  const std::span<const OpId> pending = s_->pending_ops;
  size_t large = 0;
  for (size_t begin = 0, end = 0; begin < pending.size(); begin = end) {
    encoder.Start(s_->actor_idx);
    for (size_t entries = 0; end < pending.size() && entries < kMaxCommittedEntries;) {
      entries += encoder.AddFrom(s_->op_set, pending[end++]);
    }
    ByteView body =
        encoder.Finish(s_->actors, s_->heads, s_->seq, pending[begin].counter, time, message);
    ChangeHash hash = storage::ComputeHash(storage::ChunkType::kChange, body);
    s_->AddBody(hash, Bytes(body.begin(), body.end()));
    large = std::max(large, body.size());
    RecordChange(hash, time, std::string(message), pending.subspan(begin, end - begin));
  }
  if (large > kKeptEncoderBytes) s_->encoder.reset();
  s_->pending_ops.clear();
  s_->op_set.CoolMapOps();
}

Result<Bytes> Doc::Save() {
  Commit("", base::NowUnixMillis());
  size_t table = s_->actors.size();
  // The fresh writer of a damaged history that wrote nothing stays out, so that the document
  // saves exactly as it was loaded.
  if (!s_->history.Damage().ok() && s_->seq == 1 && s_->actor_idx + 1 == table) table--;
  std::vector<Bytes> actors;
  actors.reserve(table);
  for (size_t i = 0; i < table; i++) actors.push_back(s_->actors[i].Bytes());
  columnar::OpColumnWriter ops(/*with_succ=*/true);
  ops.Reserve(s_->op_set.Len());
  s_->op_set.ForEachOpSortedBatched(
      [&](const Op& op) { ops.Add(op); },
      [&](std::span<const opset::CompactOp> compact, ObjId obj) { ops.AddCompacts(compact, obj); });
  TAVRY_ASSIGN_OR_RETURN(std::vector<columnar::RawColumn> history,
                         s_->history.Encode(s_->change_records));
  return storage::SaveDocument(actors, s_->heads, history, std::move(ops).Finish());
}

}  // namespace tavry::crdt
