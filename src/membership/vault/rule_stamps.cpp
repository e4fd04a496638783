/*
 * Dates and signs the records that replace or end a member's folder rules. RetireRulesOf picks the
 * rules out of a list and hands each to SignedRetirement, which takes its time from StampAfter.
 */
#include "membership/vault/rule_stamps.h"

#include <algorithm>
#include <limits>

#include "membership/rights/bindings.h"

namespace tavry::membership {

int64_t StampAfter(int64_t now, int64_t latest) {
  if (latest < now) return now;
  // With both times at 100 the stamp is 101; at the largest int64_t it stays there, because adding
  // one would overflow.
  return latest == std::numeric_limits<int64_t>::max() ? latest : latest + 1;
}

int64_t LatestRuleAt(const std::vector<rights::FolderRule>& rules, const std::string& member) {
  int64_t latest = 0;
  for (const rights::FolderRule& r : rules) {
    if (r.member == member) latest = std::max(latest, r.at);
  }
  return latest;
}

rights::Retirement SignedRetirement(const Retirer& who, std::string_view map,
                                    const std::string& key, int64_t record_at, int64_t now) {
  rights::Retirement r{StampAfter(now, record_at), who.by, {}};
  // The binding is built from r, so its time and signer must be set before this.
  r.sig =
      rights::SignBinding(who.priv, rights::RetirementBinding(who.scope, map, key, record_at, r));
  return r;
}

bool RetireRulesOf(std::vector<rights::FolderRule>& rules, const std::string& member,
                   std::string_view map, const Retirer& who, int64_t now,
                   const std::set<int64_t>& also) {
  bool any = false;
  for (rights::FolderRule& r : rules) {
    if (r.member != member || (r.removed.at != 0 && !also.count(r.at))) continue;
    // A retirement this signer already wrote is kept, so repeating the call changes nothing and
    // returns false.
    if (r.removed.by == who.by) continue;
    r.removed = SignedRetirement(who, map, rights::RuleKey(r), r.at, now);
    any = true;
  }
  return any;
}

}  // namespace tavry::membership
