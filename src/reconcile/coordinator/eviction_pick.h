// Which held attachments an eviction run lets go of: the candidates ordered by last use and
// picked by age and by the disk's shortfall, as a pure function so that a run's selection is
// judged (and timed) apart from the store and the node.
//
//   std::vector<EvictCandidate> picked = PickForEviction(std::move(candidates), rule);
//
// Thread safety: a pure function of its arguments.
#ifndef TAVRY_RECONCILE_COORDINATOR_EVICTION_PICK_H_
#define TAVRY_RECONCILE_COORDINATOR_EVICTION_PICK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

struct EvictCandidate {
  vsync::HeldAsset asset;
  int64_t used_ms = 0;  // last use, Unix ms
};

struct EvictRule {
  bool force = false;      // take every candidate
  bool by_age = true;      // the policy lets age alone select (its days are not negative)
  int64_t cutoff_ms = 0;   // a use before this is old enough
  uint64_t shortfall = 0;  // bytes the disk is short by
  size_t limit = 0;        // at most this many unless forced; 0 for none
};

// The candidates selected, least recently used first: all of them when forced, else those used
// before the cutoff (when age counts) and, in order, as many as cover the shortfall.
std::vector<EvictCandidate> PickForEviction(std::vector<EvictCandidate> candidates,
                                            const EvictRule& rule);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_EVICTION_PICK_H_
