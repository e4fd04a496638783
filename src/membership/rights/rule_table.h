// The rule table of one membership document: its verified person rules, group rules, agent
// ceilings and groups, with the member map and which of its members are certified. Built once per
// revision of the document and never changed, so any number of callers may share it.
//
//   auto table = std::make_shared<const RuleTable>(RuleTableOf(membership, pinned_founder));
//   if (!table->HasRules()) ...;   // every certified member reads everywhere with their role
//
// Building verifies every signature the document holds; a record that cannot be trusted is left
// out without a message.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_RULE_TABLE_H_
#define TAVRY_MEMBERSHIP_RIGHTS_RULE_TABLE_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "membership/rights/records.h"

namespace tavry::membership::rights {

// A verified rule and, when a certified member signed its retirement, who did: the retirement
// holds only when that member may make the rule where it stands (rights.h).
struct TableRule {
  FolderRule rule;
  std::string retired_by;  // "" while no signed retirement stands
};

struct GroupSet {
  std::string name;
  // Person key -> the rank of whoever signed the membership: no group allow gives more.
  std::map<std::string, int> people;
};

struct RuleTable {
  std::string scope_hex;
  std::map<std::string, std::vector<TableRule>> rules;        // folder id -> person rules
  std::map<std::string, std::vector<TableRule>> group_rules;  // folder id -> group rules
  // Folder id -> every verified agent ceiling there, retired ones included: which of them decides
  // depends on who manages the folder (agent_ceiling.h).
  std::map<std::string, std::vector<TableRule>> agent_ceilings;
  std::map<std::string, GroupSet> groups;  // verified groups only
  MemberMap members;                       // every record, removed included
  std::set<std::string> certified;         // member ids the chain reaches

  bool HasRules() const { return !rules.empty() || !group_rules.empty(); }
  // The member record, when it exists, is active and certified; else null.
  const Member* Counting(const std::string& id) const;
  // Whether the member may sign groups and group memberships: counting, not inherited, admin or
  // above.
  bool PassesSignerTest(const std::string& id) const;
};

// The table of `m`; its certificates are checked from `pinned` when that is 32 bytes, else from
// the document's own founder.
RuleTable RuleTableOf(const Membership& m, const Bytes& pinned);

// Group id -> group, for groups signed by a member passing the signer test, live and verifying;
// each person's latest verified membership record decides, when signed by a member passing it.
std::map<std::string, GroupSet> VerifiedGroups(const Membership& m, const RuleTable& table);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_RULE_TABLE_H_
