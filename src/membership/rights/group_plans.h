// Groups beside folder plans: the sorted group list, a group's rule at a folder, a rule table
// with one group changed (to plan what a change would do), and the folders two plans differ in.
//
//   RuleTable after = WithGroup(table, id, "Editors", people, /*del=*/false);
//   FolderPlan before_plan = PlanWith(table, ...), after_plan = PlanWith(after, ...);
//   std::vector<std::string> touched = AffectedFolders(before_plan, after_plan);
#ifndef TAVRY_MEMBERSHIP_RIGHTS_GROUP_PLANS_H_
#define TAVRY_MEMBERSHIP_RIGHTS_GROUP_PLANS_H_

#include <map>
#include <string>
#include <vector>

#include "membership/rights/folder_plan.h"
#include "membership/rights/rule_table.h"

namespace tavry::membership::rights {

struct NamedGroup {
  std::string id, name;
  std::map<std::string, int> people;  // person key -> the cap of their membership (rule_table.h)
};

// The table's groups by name, then id.
std::vector<NamedGroup> SortedGroupSets(const RuleTable& table);

// The group's effective rule among a folder's group rules: the latest one in force; at the same
// time a keep-out replaces the one found before it. Null when it has none there.
const FolderRule* EffectiveRule(const std::vector<TableRule>& rules, const std::string& group);

// A table only for planning: `table` with the group `id` named `name` holding `people`, or
// without the group and its rules when `del`. It carries no agent ceilings.
RuleTable WithGroup(const RuleTable& table, const std::string& id, const std::string& name,
                    const std::map<std::string, int>& people, bool del);

// The folders of `after` whose readers or roles differ from `before` (or that `before` lacks),
// shallower first, then by path.
std::vector<std::string> AffectedFolders(const FolderPlan& before, const FolderPlan& after);
// The folders of `after` that `before` holds and where someone reading before no longer does,
// by path.
std::vector<std::string> FoldersNarrowed(const FolderPlan& before, const FolderPlan& after);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_GROUP_PLANS_H_
