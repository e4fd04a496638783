// From a member key to a person and back. One person may hold several member keys in a scope (a
// key replaced after a lost device, an identity joined through a link); rights are kept per
// person. Only counting records (active, certified, not inherited) belong to a person's keys.
//
//   std::vector<const Member*> keys = PersonKeys(table, person);
//   std::string key = ResolveKey(table, old_key);   // an old key resolves to its one successor
#ifndef TAVRY_MEMBERSHIP_RIGHTS_PERSON_KEYS_H_
#define TAVRY_MEMBERSHIP_RIGHTS_PERSON_KEYS_H_

#include <span>
#include <string>
#include <vector>

#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

// The counting, not inherited records whose person key is `person`, by member key ascending;
// the pointers are into `table` and live as long as it.
std::vector<const Member*> PersonKeys(const RuleTable& table, const std::string& person);

// `key` when it names an active record; else the one record of PersonKeys(key) when there is
// exactly one; else `key` unchanged.
std::string ResolveKey(const RuleTable& table, const std::string& key);

// The person key of the record under `key`; `key` itself when there is none.
std::string HomePersonOf(const MemberMap& members, const std::string& key);

// Whether the roster holds `person` and they have not left, or a not inherited, certified record
// (active or removed) belongs to them.
bool HomeKnowsPerson(const Membership& m, const RuleTable& table, const std::string& person);

// Whether `person` holds a key in any of the tables (the held scopes other than the home).
bool PersonInAnyScope(std::span<const RuleTable* const> scopes, const std::string& person);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_PERSON_KEYS_H_
