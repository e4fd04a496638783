#include "reconcile/coordinator/node_rests.h"

#include <algorithm>

namespace tavry::reconcile {

std::chrono::seconds NodeRestAfter(int fails) {
  // 2^6 minutes is already past the hour, so the shift never overflows.
  if (fails >= 6) return kLongestNodeRest;
  return std::min(kLongestNodeRest, kFirstNodeRest * (1 << std::max(fails, 0)));
}

bool NodeRests::Resting(const std::string& addr, Clock::time_point now) const {
  base::MutexLock lock(mu_);
  auto found = rests_.find(addr);
  return found != rests_.end() && now < found->second.until;
}

std::chrono::seconds NodeRests::Unanswered(const std::string& addr, Clock::time_point now) {
  base::MutexLock lock(mu_);
  Rest& rest = rests_[addr];
  const std::chrono::seconds length = NodeRestAfter(rest.fails);
  if (rest.fails < 64) ++rest.fails;  // the rest is at its longest long before
  rest.until = now + length;
  return length;
}

void NodeRests::Answered(const std::string& addr) {
  if (addr.empty()) return;
  base::MutexLock lock(mu_);
  rests_.erase(addr);
}

void NodeRests::ForgetAll() {
  base::MutexLock lock(mu_);
  rests_.clear();
}

}  // namespace tavry::reconcile
