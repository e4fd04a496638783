// The rule table of the home membership document, built once per state of the document and
// shared. The key is the document's heads, not a revision counter: two forks of the document at
// the same revision hold different records and get different tables.
//
//   RulesCache cache;
//   std::shared_ptr<const RuleTable> t = cache.Get(membership, pinned_founder);
//
// Thread safety: Get may be called from any thread; the lock is held while a table is built, so
// concurrent callers wait for one build. A returned table is read-only and may outlive the cache.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_RULES_CACHE_H_
#define TAVRY_MEMBERSHIP_RIGHTS_RULES_CACHE_H_

#include <memory>
#include <string>

#include "absl/functional/function_ref.h"
#include "base/mutex.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

class RulesCache {
 public:
  RulesCache() = default;
  RulesCache(const RulesCache&) = delete;
  RulesCache& operator=(const RulesCache&) = delete;

  // The cached table while `m.heads` and the pinned founder are those it was built for; else a
  // table built anew from `m`.
  std::shared_ptr<const RuleTable> Get(const Membership& m, const Bytes& pinned);
  // The same for a document whose heads are `heads`; `read` is called only when a table must be
  // built, so an unchanged document is not read at all.
  std::shared_ptr<const RuleTable> Get(const std::string& heads, const Bytes& pinned,
                                       absl::FunctionRef<Membership()> read);

 private:
  base::Mutex mu_;
  std::string heads_ ABSL_GUARDED_BY(mu_);
  Bytes pinned_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<const RuleTable> table_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_RULES_CACHE_H_
