/*
 * Compares two folder plans and prepares the table that the second can be planned from. WithGroup
 * builds a copy with one group changed and leaves its input alone. AffectedFolders and
 * FoldersNarrowed index the earlier plan by path and walk the later one, so a folder that exists
 * only before is not reported.
 */
#include "membership/rights/group_plans.h"

#include <algorithm>

#include "absl/container/flat_hash_map.h"

namespace tavry::membership::rights {
namespace {

using ByPath = absl::flat_hash_map<std::string_view, const FolderAudience*>;

// The keys and pointers refer into `plan`, so it must outlive the map and its folders must not
// move meanwhile.
ByPath AudienceByPath(const FolderPlan& plan) {
  ByPath out;
  out.reserve(plan.folders.size());
  for (const FolderAudience& a : plan.folders) out.emplace(a.path, &a);
  return out;
}

bool SameSet(const FolderAudience& a, const FolderAudience& b) { return a.readers == b.readers; }
bool SameRoles(const FolderAudience& a, const FolderAudience& b) { return a.roles == b.roles; }

// std::includes needs both reader lists in ascending order. From {p, q} to {q, r} p is lost, so
// true; from {p} to {p, q} nobody is, so false.
bool LosesReader(const FolderAudience& before, const FolderAudience& after) {
  return !std::includes(after.readers.begin(), after.readers.end(), before.readers.begin(),
                        before.readers.end());
}

}  // namespace

std::vector<NamedGroup> SortedGroupSets(const RuleTable& table) {
  std::vector<NamedGroup> out;
  out.reserve(table.groups.size());
  for (const auto& [id, g] : table.groups) out.push_back({id, g.name, g.people});
  std::stable_sort(out.begin(), out.end(), [](const NamedGroup& a, const NamedGroup& b) {
    return a.name < b.name;  // the map gave them by id already
  });
  return out;
}

const FolderRule* EffectiveRule(const std::vector<TableRule>& rules, const std::string& group) {
  const FolderRule* found = nullptr;
  for (const TableRule& tr : rules) {
    const FolderRule& r = tr.rule;
    if (r.member != group || !tr.retired_by.empty()) continue;
    // At equal times a deny wins whatever the order: an allow at 5 is replaced by a deny at 5
    // listed after it, while a deny at 5 is not replaced by an allow at 5.
    if (found == nullptr || r.at > found->at || (r.at == found->at && !r.allow)) found = &r;
  }
  return found;
}

RuleTable WithGroup(const RuleTable& table, const std::string& id, const std::string& name,
                    const std::map<std::string, int>& people, bool del) {
  RuleTable out;
  out.scope_hex = table.scope_hex;
  out.rules = table.rules;
  out.members = table.members;
  out.certified = table.certified;
  out.groups = table.groups;
  if (!del) {
    out.groups[id] = GroupSet{name, people};
    // Rules refer to a group by id, so a new name or new people leaves them as they are.
    out.group_rules = table.group_rules;
    return out;
  }
  out.groups.erase(id);
  for (const auto& [folder, rules] : table.group_rules) {
    std::vector<TableRule> kept;
    for (const TableRule& r : rules) {
      if (r.rule.member != id) kept.push_back(r);
    }
    // A folder whose rules all named the deleted group gets no entry, not an empty list.
    if (!kept.empty()) out.group_rules.emplace(folder, std::move(kept));
  }
  return out;
}

std::vector<std::string> AffectedFolders(const FolderPlan& before, const FolderPlan& after) {
  const ByPath was = AudienceByPath(before);
  std::vector<std::string> out;
  for (const FolderAudience& a : after.folders) {
    auto it = was.find(a.path);
    if (it == was.end() || !SameSet(*it->second, a) || !SameRoles(*it->second, a)) {
      out.push_back(a.path);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return ShallowerFirst(a, b); });
  return out;
}

std::vector<std::string> FoldersNarrowed(const FolderPlan& before, const FolderPlan& after) {
  const ByPath was = AudienceByPath(before);
  std::vector<std::string> out;
  for (const FolderAudience& a : after.folders) {
    auto it = was.find(a.path);
    if (it != was.end() && LosesReader(*it->second, a)) out.push_back(a.path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tavry::membership::rights
