/*
 * Hands out one shared rule table and replaces it once the heads or the pinned founder differ from
 * those it was built for.
 */
#include "membership/rights/rules_cache.h"

namespace tavry::membership::rights {

std::shared_ptr<const RuleTable> RulesCache::Get(const Membership& m, const Bytes& pinned) {
  // The copy of `m` is made only on a miss.
  return Get(m.heads, pinned, [&] { return m; });
}

std::shared_ptr<const RuleTable> RulesCache::Get(const std::string& heads, const Bytes& pinned,
                                                 absl::FunctionRef<Membership()> read) {
  base::MutexLock lock(mu_);
  if (table_ != nullptr && heads_ == heads && pinned_ == pinned) return table_;
  table_ = std::make_shared<const RuleTable>(RuleTableOf(read(), pinned));
  heads_ = heads;
  pinned_ = pinned;
  return table_;
}

}  // namespace tavry::membership::rights
