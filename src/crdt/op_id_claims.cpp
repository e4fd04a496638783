/*
 * Checks a batch of changes for op ids that two different ops share. Claim translates a change's
 * actor numbers into the batch's table, cuts its ops into runs of consecutive counters, and tests
 * each op against the document before ClaimRun sets the run against those claimed earlier. Runs
 * point at the caller's ops in their change's own numbering, and `locals_` holds what is needed to
 * translate them when two claims meet.
 */
#include "crdt/op_id_claims.h"

#include <fmt/format.h>

#include "crdt/change_actors.h"

namespace tavry::crdt {

namespace {

// Everything an op says when it is made; its successors come later and are not its own.
bool sameOp(const opset::Op& a, const opset::Op& b) {
  return a.id == b.id && opset::ObjIdCompare(a.obj, b.obj) == 0 && a.key == b.key &&
         a.insert == b.insert && a.action == b.action && a.expand == b.expand &&
         a.value.Equal(b.value) && a.pred == b.pred && a.mark_name == b.mark_name;
}

}  // namespace

OpIdClaims::OpIdClaims(const opset::OpSet& set, const std::vector<ActorId>& actors)
    : set_(set), doc_actors_(actors.size()), actors_(actors) {}

bool OpIdClaims::TakenByAnotherDocOp(const opset::Op& op, OpId id,
                                     const std::vector<uint32_t>& local) const {
  // An actor first met in the batch, or a counter above the document's highest, cannot belong to a
  // document op, so the op need not be copied and compared.
  if (id.actor_idx >= doc_actors_ || id.counter > set_.MaxOp()) return false;
  std::optional<opset::Op> held = set_.CopyOp(id);
  if (!held) return false;
  opset::Op mapped = op;
  MapChangeActors(mapped, local);
  return !sameOp(*held, mapped);
}

std::optional<uint64_t> OpIdClaims::ClaimRun(uint32_t actor, uint64_t first, uint64_t last,
                                             const opset::Op* ops, uint32_t claim) {
  uint64_t c = first;
  // Each pass settles one piece, either compared with the run that holds `c` or stored in the gap
  // before the next run. With 5..9 claimed, claiming 3..12 stores 3..4, compares 5..9 op by op,
  // and stores 10..12.
  while (true) {
    auto after = runs_.upper_bound({actor, c});
    uint64_t end = last;
    if (after != runs_.begin()) {
      const auto& [key, run] = *std::prev(after);
      if (key.first == actor && run.last >= c) {
        end = std::min(last, run.last);
        for (uint64_t k = c; k <= end; k++) {
          if (!SameClaim(ops[k - first], claim, run.ops[k - key.second], run.claim)) return k;
        }
        if (end == last) return std::nullopt;
        c = end + 1;
        continue;
      }
    }
    if (after != runs_.end() && after->first.first == actor && after->first.second <= last) {
      // The next run starts above `c`, so this end is never below `c`.
      end = after->first.second - 1;
    }
    runs_.emplace(std::make_pair(actor, c),
                  Run{.last = end, .ops = ops + (c - first), .claim = claim});
    if (end == last) return std::nullopt;
    c = end + 1;
  }
}

bool OpIdClaims::SameClaim(const opset::Op& a, uint32_t a_claim, const opset::Op& b,
                           uint32_t b_claim) const {
  opset::Op mapped_a = a, mapped_b = b;
  MapChangeActors(mapped_a, locals_[a_claim]);
  MapChangeActors(mapped_b, locals_[b_claim]);
  return sameOp(mapped_a, mapped_b);
}

base::Result<void> OpIdClaims::Claim(const storage::ParsedChange& c, const ChangeHash& hash,
                                     const std::vector<opset::Op>& ops) {
  // Entry 0 is the change's own actor and its other actors follow in order, which is how the ops
  // number them.
  std::vector<uint32_t> local{EnsureActorIn(actors_, c.actor)};
  for (const Bytes& other : c.other_actors) local.push_back(EnsureActorIn(actors_, other));
  auto refuse = [&](const OpId& id) {
    return base::Error::New(fmt::format("crdt: op {}@{} of change {} is another op's id",
                                        id.counter, actors_[id.actor_idx].Hex(),
                                        types::HexOf(std::span(hash.bytes).first(4))));
  };
  auto idOf = [&](const opset::Op& op) { return MapChangeActor(op.id, local); };
  const auto claim = static_cast<uint32_t>(locals_.size());
  // Added before any run is claimed, since SameClaim looks up this entry, even for two ops of this
  // same change that repeat an id.
  locals_.push_back(local);
  for (size_t i = 0; i < ops.size();) {
    // A run: ops in a row whose counters follow one another under one actor.
    const OpId first = idOf(ops[i]);
    uint64_t last = first.counter;
    size_t next = i;
    for (; next < ops.size(); next++) {
      OpId id = idOf(ops[next]);
      // Counters 3, 4, 7 under one actor make the runs 3..4 and 7. The first op never breaks, so
      // the outer loop always advances.
      if (next > i && (id.actor_idx != first.actor_idx || id.counter != last + 1)) break;
      if (TakenByAnotherDocOp(ops[next], id, local)) return refuse(id);
      last = id.counter;
    }
    if (std::optional<uint64_t> taken =
            ClaimRun(first.actor_idx, first.counter, last, &ops[i], claim)) {
      return refuse(OpId{*taken, first.actor_idx});
    }
    i = next;
  }
  return base::Ok();
}

}  // namespace tavry::crdt
