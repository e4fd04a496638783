// The rights in force at a folder: who reads there, with which role, which folder's rule
// decided each person and through which group. Root rights come from the certified members;
// each folder of a chain then applies its authorised rules, the deeper over the shallower.
//
//   FolderRights r = RightsAlong(table, chain);   // chain from chain.h, top-level folder first
//   if (r.readers.count(person)) role = r.roles[person];
//
// Everything here is a pure computation over a rule table; no step changes the rights passed in.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_RIGHTS_H_
#define TAVRY_MEMBERSHIP_RIGHTS_RIGHTS_H_

#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

struct FolderRights {
  absl::flat_hash_set<std::string> readers;             // person keys that read here
  absl::flat_hash_map<std::string, std::string> roles;  // person key -> role here
  absl::flat_hash_map<std::string, std::string> from;   // person key -> deciding folder path
  absl::flat_hash_map<std::string, std::string> via;    // person key -> deciding group id
  absl::flat_hash_set<std::string> group_reads;         // group ids that read here
  absl::flat_hash_map<std::string, std::string> group_roles;
  absl::flat_hash_map<std::string, std::string> group_from;
};

// One folder of a chain: its id (32 lower-case hex digits) and vault-relative path.
struct FolderStep {
  std::string hex;
  std::string path;
  friend bool operator==(const FolderStep&, const FolderStep&) = default;
};

// The role `key` holds when it is among `reads` (the empty text when none is recorded); null
// when it does not read. For the readers and roles of a FolderRights, or its groups'.
const std::string* RoleAmong(const absl::flat_hash_set<std::string>& reads,
                             const absl::flat_hash_map<std::string, std::string>& roles,
                             const std::string& key);

// Every active, certified, not inherited member reads with its role; a person with several
// member keys holds the highest of their roles.
FolderRights RootRights(const RuleTable& table);

// Whether `by` may make `rule` at a folder with the rights `incoming`: a counting member who is
// a vault administrator (not inherited, admin or above) or manages the folder above (reads there
// as admin or above); the rule's role and the subject's incoming role (the group's, for a group
// rule) rank at most the rank `by` holds there.
bool Authorized(const RuleTable& table, const FolderRights& incoming, const FolderRule& rule,
                const std::string& by, bool group_rule);

// The rights at one folder; `incoming` is left as it is.
FolderRights RightsStep(const RuleTable& table, const FolderRights& incoming,
                        const FolderStep& step);

// The root rights, then one step per folder of the chain.
FolderRights RightsAlong(const RuleTable& table, const std::vector<FolderStep>& chain);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_RIGHTS_H_
