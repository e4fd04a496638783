// Changes entering a document: a batch is parsed, decoded and checked whole before the first
// change is applied, so a batch either applies completely or leaves the document as it was.
#include <fmt/format.h>

#include "crdt/change_actors.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/incoming.h"
#include "crdt/op_id_claims.h"

namespace tavry::crdt {

using opset::Op;

namespace {

std::string shortHex(const ChangeHash& h) { return types::HexOf(std::span(h.bytes).first(4)); }

uint64_t BytesOf(std::span<const Bytes> changes) {
  uint64_t n = 0;
  for (const Bytes& change : changes) n += change.size();
  return n;
}

}  // namespace

struct DecodedChange {
  const IncomingChange* in = nullptr;
  std::vector<Op> ops;                 // change-local actor numbers
  std::optional<uint64_t> loaded_row;  // a change the loaded history holds under no hash yet
};

std::optional<uint64_t> Doc::LoadedRowOf(const IncomingChange& in) const {
  if (s_->history.RowCount() == 0) return std::nullopt;
  // A document chunk's changes carry no hashes; the same author and sequence number is the
  // same change, which must not add its ops a second time.
  auto author = std::find_if(s_->actors.begin(), s_->actors.end(), [&](const ActorId& a) {
    return std::equal(a.Bytes().begin(), a.Bytes().end(), in.change.actor.begin(),
                      in.change.actor.end());
  });
  if (author == s_->actors.end()) return std::nullopt;
  return s_->history.RowOfSeq(static_cast<uint32_t>(author - s_->actors.begin()), in.change.seq);
}

uint32_t Doc::EnsureActor(ByteView actor) {
  size_t before = s_->actors.size();
  uint32_t idx = EnsureActorIn(s_->actors, actor);
  if (s_->actors.size() != before) s_->op_set.SetActors(s_->actors);
  return idx;
}

base::Result<std::vector<DecodedChange>> Doc::DecodeBatch(
    std::span<const IncomingChange* const> batch, const ApplyOptions& options,
    budget::InputBudget& budget) const {
  absl::flat_hash_set<ChangeHash> taken;
  OpIdClaims claims(s_->op_set, s_->actors);
  std::vector<DecodedChange> out;
  out.reserve(batch.size());
  for (const IncomingChange* in : batch) {
    if (HasNamedChange(in->hash) || taken.contains(in->hash)) continue;
    DecodedChange d{.in = in, .ops = {}, .loaded_row = LoadedRowOf(*in)};
    for (const ChangeHash& dep : in->change.deps) {
      if (d.loaded_row) break;
      if (!taken.contains(dep) && !options.present.contains(dep) && !HasChangeHash(dep)) {
        return base::Error::New(fmt::format("crdt: change {} depends on {}, which is missing",
                                            shortHex(in->hash), shortHex(dep)));
      }
    }
    taken.insert(in->hash);
    if (!d.loaded_row) {
      TAVRY_ASSIGN_OR_RETURN(
          d.ops, base::Prefixed("decoding change ops: ",
                                columnar::DecodeChangeOps(in->change.op_columns, budget)));
    }
    // The claims look back at the ops of earlier changes: they are made where the ops stay
    // (`out` never grows past what it reserved).
    out.push_back(std::move(d));
    if (!out.back().loaded_row) {
      TAVRY_RETURN_IF_ERROR(claims.Claim(in->change, in->hash, out.back().ops));
    }
  }
  return out;
}

void Doc::ApplyDecoded(DecodedChange& d) {
  const storage::ParsedChange& c = d.in->change;
  if (d.loaded_row) {
    s_->history.Name(d.in->hash, *d.loaded_row);
    return;
  }
  std::vector<uint32_t> local{EnsureActor(c.actor)};
  for (const Bytes& other : c.other_actors) local.push_back(EnsureActor(other));
  AddRecord(InsertChangeOps(s_->op_set, c, d.in->hash, d.ops, local));
  s_->AddBody(d.in->hash, Bytes(d.in->body.begin(), d.in->body.end()));
  UpdateHeadsAfterChange(d.in->hash, c.deps);
  s_->next_op = std::max(s_->next_op, s_->op_set.MaxOp() + 1);
}

base::Result<void> Doc::ApplyBatch(std::span<const IncomingChange* const> batch,
                                   const ApplyOptions& options, budget::InputBudget& budget) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<DecodedChange> decoded, DecodeBatch(batch, options, budget));
  // New actors take their sorted places before any op arrives: re-sorting the table now renumbers
  // only the ops held before the batch, not the batch's too.
  for (const DecodedChange& d : decoded) {
    if (d.loaded_row) continue;
    EnsureActor(d.in->change.actor);
    for (const Bytes& other : d.in->change.other_actors) EnsureActor(other);
  }
  CanonicalizeActors();
  for (DecodedChange& d : decoded) ApplyDecoded(d);
  CanonicalizeActors();
  // Ops of an edit still open may be taken back, so they stay as they are until it commits.
  if (s_->pending_ops.empty()) s_->op_set.CoolMapOps();
  return base::Ok();
}

base::Result<void> Doc::ApplyChanges(std::span<const Bytes> changes, const ApplyOptions& options) {
  budget::InputBudget budget = ApplyBudget(options, BytesOf(changes));
  TAVRY_ASSIGN_OR_RETURN(std::vector<IncomingChange> parsed,
                         ParseIncoming(changes, "parsing change: ", budget));
  std::vector<const IncomingChange*> batch;
  batch.reserve(parsed.size());
  for (const IncomingChange& in : parsed) batch.push_back(&in);
  return ApplyBatch(batch, options, budget);
}

base::Result<void> Doc::ApplyChangesOrdered(std::span<const Bytes> changes,
                                            const ApplyOptions& options) {
  budget::InputBudget budget = ApplyBudget(options, BytesOf(changes));
  TAVRY_ASSIGN_OR_RETURN(std::vector<IncomingChange> parsed,
                         ParseIncoming(changes, "parsing change for ordering: ", budget));
  DependencyOrder order = OrderByDependencies(
      parsed, [&](const ChangeHash& h) { return options.present.contains(h) || HasChangeHash(h); },
      [&](const IncomingChange& in) {
        return HasNamedChange(in.hash) || LoadedRowOf(in).has_value();
      });
  if (order.left_out > 0) {
    return base::Error::New(fmt::format(
        "crdt: cannot dependency-order {} changes (ordered {}; missing dependency or cycle)",
        changes.size(), order.ordered.size()));
  }
  return ApplyBatch(order.ordered, options, budget);
}

}  // namespace tavry::crdt
