// OpIdClaims: the check that a batch of incoming changes gives every op an id of its own.
// Internal to the document package.
//
//   OpIdClaims claims(op_set, actors);
//   for (each change c with decoded ops) TAVRY_RETURN_IF_ERROR(claims.Claim(c, ops));
//
// An op id names one op for good. A change whose op takes an id that the document already gave
// another op, or that another op of the same batch takes (a forged change, or two devices
// writing as one actor), would leave copies that differ by the order changes reached them, so
// the change is refused. The very op arriving again (a change the document holds under no hash)
// is no conflict, in the document or in the batch. Error: "crdt: op <counter>@<actor> of change
// <hash> is another op's id". Thread safety: none; a claims object lives for one batch, on the
// document's thread.
#ifndef TAVRY_CRDT_OP_ID_CLAIMS_H_
#define TAVRY_CRDT_OP_ID_CLAIMS_H_

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "crdt/doc_types.h"
#include "crdt/opset/op.h"
#include "crdt/opset/op_set.h"
#include "crdt/storage/change_chunk.h"

namespace tavry::crdt {

class OpIdClaims {
 public:
  // Both must outlive the claims and stay unchanged while they are made.
  OpIdClaims(const opset::OpSet& set, const std::vector<ActorId>& actors);

  // Claims the ids of `ops`, the decoded ops of change `c` (change-local actor numbers), which
  // must stay where they are while the claims live. After an error the batch is refused whole,
  // and the claims are of no further use.
  base::Result<void> Claim(const storage::ParsedChange& c, const ChangeHash& hash,
                           const std::vector<opset::Op>& ops);

 private:
  // A run of consecutive counters of one actor (in the batch's numbering) claimed by one change.
  struct Run {
    uint64_t last = 0;
    const opset::Op* ops = nullptr;  // the op of the run's first counter, the others after it
    uint32_t claim = 0;              // the claiming change, an index into `locals_`
  };
  // Keyed by actor and first counter: disjoint, so only a run's predecessor can hold a counter.
  using Runs = std::map<std::pair<uint32_t, uint64_t>, Run>;

  // Whether the document holds `id` (the id of `op` in the document's numbering) for an op other
  // than `op`, whose actors `local` numbers.
  bool TakenByAnotherDocOp(const opset::Op& op, OpId id, const std::vector<uint32_t>& local) const;
  // Claims counters `first`..`last` of `actor` for change `claim`, whose ops for them start at
  // `ops`. Returns the first counter an earlier change of the batch claimed for another op.
  std::optional<uint64_t> ClaimRun(uint32_t actor, uint64_t first, uint64_t last,
                                   const opset::Op* ops, uint32_t claim);
  // Whether two claimed ops, each in its change's numbering, are the same op.
  bool SameClaim(const opset::Op& a, uint32_t a_claim, const opset::Op& b, uint32_t b_claim) const;

  const opset::OpSet& set_;
  size_t doc_actors_;
  std::vector<ActorId> actors_;  // the document's table, then actors first met in the batch
  Runs runs_;
  std::vector<std::vector<uint32_t>> locals_;  // per claiming change: its actors in the batch's
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_OP_ID_CLAIMS_H_
