// Internal to the op set: an object's ops in tree order (by key, then id), the order in which a
// document saves them. Full ops are kept in that order; compact records are kept in the order
// they were added, so their tree order is worked out and kept with them (CompactOps::order), and
// brought up to date with only the records added since the last visit.
#ifndef TAVRY_CRDT_OPSET_TREE_ORDER_H_
#define TAVRY_CRDT_OPSET_TREE_ORDER_H_

#include <absl/functional/function_ref.h>

#include <span>

#include "crdt/opset/cold_store.h"
#include "crdt/opset/compact_op.h"
#include "crdt/opset/op.h"

namespace tavry::crdt::opset {

struct OpTree;

// Visits the object's ops in tree order, compact ones as stored, updating the kept compact order
// first. Its live records in `cold` go to `visit_cold` converted into `scratch`.
void VisitTreeSorted(const OpTree& tree, const ColdStore& cold, Op& scratch,
                     absl::FunctionRef<void(const Op&)> visit,
                     absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact,
                     absl::FunctionRef<void(const Op&)> visit_cold);
// The same, but compact ones go to `visit_compacts` copied, a batch of those consecutive in
// tree order at a time (valid for the call only), and cold ones to `visit`.
void VisitTreeSortedBatched(
    const OpTree& tree, const ColdStore& cold, Op& scratch,
    absl::FunctionRef<void(const Op&)> visit,
    absl::FunctionRef<void(std::span<const CompactOp>, ObjId)> visit_compacts);

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_TREE_ORDER_H_
