/*
 * Sorts the candidates by last use, then walks them once, picking by force, by age or until the
 * running shortfall reaches zero.
 */
#include "reconcile/coordinator/eviction_pick.h"

#include <algorithm>

namespace tavry::reconcile {

std::vector<EvictCandidate> PickForEviction(std::vector<EvictCandidate> candidates,
                                            const EvictRule& rule) {
  std::sort(candidates.begin(), candidates.end(),
            [](const EvictCandidate& a, const EvictCandidate& b) { return a.used_ms < b.used_ms; });
  std::vector<EvictCandidate> out;
  uint64_t short_by = rule.shortfall;
  for (EvictCandidate& c : candidates) {
    if (!rule.force && rule.limit != 0 && out.size() >= rule.limit) break;
    const bool old = rule.by_age && c.used_ms < rule.cutoff_ms;
    if (!rule.force && !old && short_by == 0) continue;
    const uint64_t size = c.asset.size > 0 ? static_cast<uint64_t>(c.asset.size) : 0;
    // Each pick counts towards the shortfall, old ones too; the min keeps the unsigned remainder
    // from wrapping: 50 short less 100 gives 0.
    short_by -= std::min(short_by, size);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tavry::reconcile
