#include "membership/rights/rules_cache.h"

namespace tavry::membership::rights {

std::shared_ptr<const RuleTable> RulesCache::Get(const Membership& m, const Bytes& pinned) {
  base::MutexLock lock(mu_);
  if (table_ != nullptr && heads_ == m.heads && pinned_ == pinned) return table_;
  table_ = std::make_shared<const RuleTable>(RuleTableOf(m, pinned));
  heads_ = m.heads;
  pinned_ = pinned;
  return table_;
}

}  // namespace tavry::membership::rights
