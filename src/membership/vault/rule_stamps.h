// Times and retirements of the records this person writes about folders and groups. A new record
// is stamped after every record it replaces, and a retirement after the record it retires: a
// record dated ahead of the clock would otherwise outlive every later rule and every clear.
//
//   rule.at = StampAfter(now, LatestRuleAt(m.rules[folder], person));
//   RetireRulesOf(m.rules[folder], person, rights::kRulesMap, scope, self, priv, now);
//
// Every retirement is signed with the retirement binding; readers pass over unsigned ones.
#ifndef TAVRY_MEMBERSHIP_VAULT_RULE_STAMPS_H_
#define TAVRY_MEMBERSHIP_VAULT_RULE_STAMPS_H_

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "membership/rights/records.h"

namespace tavry::membership {

// `now`, or one past `latest` when that is not below it (saturating).
int64_t StampAfter(int64_t now, int64_t latest);

// The greatest `at` of the member's rules in the list; 0 without one.
int64_t LatestRuleAt(const std::vector<rights::FolderRule>& rules, const std::string& member);

// Who signs retirements: the member id, its private key and the scope hex the binding names.
struct Retirer {
  std::string scope, by;
  std::span<const uint8_t, 64> priv;
};

// A retirement of the record `key` of `map` made at `record_at`, stamped after it and signed.
rights::Retirement SignedRetirement(const Retirer& who, std::string_view map,
                                    const std::string& key, int64_t record_at, int64_t now);

// Retires, signed, every rule of `member` in the list that carries no retirement yet, and those
// made at one of `also` (rules in force whose retirement the rule table does not honour);
// whether there was one.
bool RetireRulesOf(std::vector<rights::FolderRule>& rules, const std::string& member,
                   std::string_view map, const Retirer& who, int64_t now,
                   const std::set<int64_t>& also = {});

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_RULE_STAMPS_H_
