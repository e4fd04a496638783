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
// is no conflict. Error: "crdt: op <counter>@<actor> of change <hash> is another op's id".
// Thread safety: none; a claims object lives for one batch, on the document's thread.
#ifndef TAVRY_CRDT_OP_ID_CLAIMS_H_
#define TAVRY_CRDT_OP_ID_CLAIMS_H_

#include <map>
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

  // Claims the ids of `ops`, the decoded ops of change `c` (change-local actor numbers). After an
  // error the batch is refused whole, and the claims are of no further use.
  base::Result<void> Claim(const storage::ParsedChange& c, const ChangeHash& hash,
                           const std::vector<opset::Op>& ops);

 private:
  // Runs of consecutive counters of one actor (in the batch's numbering), keyed by actor and
  // first counter, mapped to the last: disjoint, so only a run's predecessor can overlap it.
  using Runs = std::map<std::pair<uint32_t, uint64_t>, uint64_t>;

  // Whether the document holds `id` (the id of `op` in the document's numbering) for an op other
  // than `op`, whose actors `local` numbers.
  bool TakenByAnotherDocOp(const opset::Op& op, OpId id, const std::vector<uint32_t>& local) const;
  bool Overlaps(uint32_t actor, uint64_t first, uint64_t last) const;

  const opset::OpSet& set_;
  size_t doc_actors_;
  std::vector<ActorId> actors_;  // the document's table, then actors first met in the batch
  Runs runs_;
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_OP_ID_CLAIMS_H_
