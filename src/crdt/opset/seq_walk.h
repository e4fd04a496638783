// Internal to the op set: the replicated-growable-array order of a sequence worked out from its
// ops alone. Every element follows the element it was inserted after; of several elements
// inserted after one element, the greatest id comes first, each followed by everything later
// inserted after it.
#ifndef TAVRY_CRDT_OPSET_SEQ_WALK_H_
#define TAVRY_CRDT_OPSET_SEQ_WALK_H_

#include <absl/functional/function_ref.h>

#include <span>
#include <vector>

#include "crdt/opset/clock.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_index.h"

namespace tavry::crdt::opset {

struct SeqWalk {
  // Every element reachable from the head, in order, visible or not (winner null).
  std::vector<SeqEntry> elements;
  // False when the ops break an assumption of the in-place upkeep of the cache: some element
  // is not reachable from the head, an element's id is not above the element it follows, an
  // id is inserted twice, or an op is keyed at an element that does not exist.
  bool regular = true;
};

// With a clock, ops it does not cover do not exist and visibility is judged at the clock.
// The walk keeps its own stack and visits each element once, so neither deep insert chains nor
// malformed ops that form cycles can overflow or loop.
SeqWalk WalkSequence(const OpTree& tree, const Clock* clock);

// The same walk, its elements handed to `take` in order a part at a time rather than kept: a
// long text fills its index this way without a second copy of its elements. Returns what
// SeqWalk::regular would be.
bool WalkSequenceInParts(const OpTree& tree, const Clock* clock,
                         absl::FunctionRef<void(std::span<const SeqEntry>)> take);

// The visible elements of a walk.
std::vector<SeqEntry> VisibleOf(const std::vector<SeqEntry>& elements);

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_SEQ_WALK_H_
