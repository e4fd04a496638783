/*
 * Narrows the folder rules to one answer for one member at one note, and from that to whether the
 * member may write. FolderRoleOf first settles the cases that need no rights, then computes the
 * rights along the chain; FolderAllowsWrite just translates its answer.
 */
#include "membership/rights/folder_role.h"

#include "membership/rights/person_keys.h"
#include "membership/rights/roles.h"

namespace tavry::membership::rights {

FolderRole FolderRoleOf(const RuleTable& t, const std::string& member_hex, NoteChain chain_of) {
  if (!t.HasRules()) return {};
  const std::optional<Chain> chain = chain_of();
  // A chain without steps means no folder only when it is not broken. A broken one must get past
  // this line, even when empty, or it would return the default kNoRulesApply, which allows the
  // write.
  if (!chain || (chain->steps.empty() && !chain->broken)) return {};
  if (chain->broken) return {FolderAnswer::kUndecided, ""};
  const Member* m = t.Counting(member_hex);
  if (m == nullptr) return {FolderAnswer::kNoRole, ""};
  const std::string& person = PersonKeyOf(*m);
  if (PersonKeys(t, person).size() > 1) return {FolderAnswer::kNoRole, ""};
  const FolderRights r = RightsAlong(t, chain->steps);
  if (!r.readers.count(person)) return {FolderAnswer::kNoRole, ""};
  auto role = r.roles.find(person);
  if (role == r.roles.end() || role->second.empty())
    return {FolderAnswer::kRole, std::string(kWriter)};
  return {FolderAnswer::kRole, role->second};
}

WriteAnswer FolderAllowsWrite(const RuleTable& t, const std::string& member_hex,
                              NoteChain chain_of) {
  const FolderRole r = FolderRoleOf(t, member_hex, chain_of);
  switch (r.answer) {
    case FolderAnswer::kNoRulesApply:
      return WriteAnswer::kYes;
    case FolderAnswer::kUndecided:
      return WriteAnswer::kUndecided;
    case FolderAnswer::kNoRole:
      return WriteAnswer::kNo;
    case FolderAnswer::kRole:
      break;
  }
  return RoleWrites(r.role) ? WriteAnswer::kYes : WriteAnswer::kNo;
}

}  // namespace tavry::membership::rights
