// A change held back from an earlier sync message is checked only once what it builds on
// arrives. One that turns out bad then must not refuse the message that brought its dependency,
// nor every message after it: it is left out, and the rest is taken.
#include <algorithm>

#include "crdt/doc.h"
#include "crdt/incoming.h"

namespace tavry::crdt {

base::Result<void> Doc::ApplyLeavingOutBadHeld(std::span<const IncomingChange* const> ordered,
                                               std::span<const IncomingChange> held,
                                               absl::flat_hash_set<ChangeHash>& bad) {
  auto wasHeld = [&](const IncomingChange* in) {
    return !held.empty() && in >= held.data() && in < held.data() + held.size();
  };
  // Each change alone on a copy, in order, so that one that builds on a bad change fails too.
  Doc trial = Fork();
  std::vector<const IncomingChange*> taken;
  for (const IncomingChange* in : ordered) {
    budget::InputBudget budget = ApplyBudget({});
    base::Result<void> alone = trial.ApplyBatch(std::span(&in, 1), {}, budget);
    if (alone.ok()) {
      taken.push_back(in);
    } else if (wasHeld(in)) {
      bad.insert(in->hash);
    } else {
      return alone;
    }
  }
  budget::InputBudget budget = ApplyBudget({});
  return ApplyBatch(taken, {}, budget);
}

}  // namespace tavry::crdt
