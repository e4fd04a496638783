// Who may do what in a folder, from the page: the folder rules and the plan that makes each
// folder's keys match them, a person's or a group's rule set or cleared, the ceiling on what
// agents may do in a folder, the plan's action carried out, the vault's groups made, changed or
// deleted, and the access view of a note or folder. None waits for a vault still opening.
#include <optional>
#include <string>
#include <vector>

#include "base/role.h"
#include "membership/agents/agent_ceilings.h"
#include "membership/vault/vault_groups.h"
#include "reconcile/coordinator/coordinator.h"
#include "sharing/folder_plans.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

base::Result<Json> FolderPermissionsMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(membership::rights::FolderPlan plan, m.svc.ops().FolderPermissions(*c));
  return PageJson(plan);
}

// The role argument of a rule: "" names none; an allowing rule's must be a role, while a
// deny's is not looked at, so it may be absent and a word that is no role names none.
base::Result<std::optional<base::Role>> RuleRoleArg(const Json& args, bool allow) {
  if (!allow && (args.size() <= 3 || args[3].is_null())) return std::optional<base::Role>();
  TAVRY_ASSIGN_OR_RETURN(const std::string word, TextArg(args, 3));
  if (word.empty()) return std::optional<base::Role>();
  base::Result<base::Role> role = base::ParseRole(word);
  if (role.ok()) return std::optional<base::Role>(*role);
  if (!allow) return std::optional<base::Role>();
  return role.error();
}

// Arguments: the folder's path, the person's (or group's) id, allow, the role.
template <bool kGroup>
base::Result<Json> SetRuleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string subject, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(const bool allow, BoolArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(const std::optional<base::Role> role, RuleRoleArg(m.args, allow));
  TAVRY_RETURN_IF_ERROR(m.svc.ops().SetFolderRule(*a.c, kGroup, a.path, subject, allow, role));
  return Json();
}

template <bool kGroup>
base::Result<Json> ClearRuleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string subject, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(m.svc.ops().ClearFolderRule(*a.c, kGroup, a.path, subject));
  return Json();
}

// "none", "reader", "commenter", or "" where none is set on the folder itself or the vault has
// no coordinator.
base::Result<Json> AgentCeilingOfMethod(const MethodCall& m) {
  if (m.svc.CoordinatorOf(m.call) == nullptr) return Json("");
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  membership::AgentCeilings* ceilings = membership::AgentCeilings::Of(*a.c);
  return Json(ceilings != nullptr ? ceilings->AgentCeilingSetAt(a.path) : "");
}

// Arguments: the folder's path and the ceiling; "" clears the folder's own.
base::Result<Json> SetAgentCeilingMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string ceiling, TextArg(m.args, 1));
  membership::AgentCeilings* ceilings = membership::AgentCeilings::Of(*a.c);
  if (ceilings == nullptr) return ErrNoDeviceSync;
  TAVRY_RETURN_IF_ERROR(ceilings->SetAgentCeiling(a.path, ceiling));
  return Json();
}

base::Result<Json> ApplyFolderPlanMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(membership::rights::FolderAction done,
                         sharing::FolderPlans(*a.c).ApplyFolderPlan(a.path));
  return PageJson(done);
}

// Arguments: the path and whether it names a folder. Written straight as text: the view is read
// each time the panel opens and after every change, and parsing it again would cost a tenth more.
base::Result<std::string> AccessText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(CoordinatedPath a, CoordinatorAndPath(m, 0));
  TAVRY_ASSIGN_OR_RETURN(const bool folder, BoolArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(sharing::AccessView view, m.svc.ops().Access(*a.c, a.path, folder));
  return PageText(view);
}

base::Result<Json> VaultGroupsMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(membership::GroupsView view, m.svc.ops().Groups(*c));
  return PageJson(view);
}

// Arguments: preview, the group's id ("" for a new one), its name ("" keeps it), its people (a
// list of person ids), remove, create (an id naming no group makes one of that id).
base::Result<membership::GroupChange> GroupChangeArgs(const Json& args) {
  membership::GroupChange change;
  TAVRY_ASSIGN_OR_RETURN(change.id, TextArg(args, 1));
  TAVRY_ASSIGN_OR_RETURN(change.name, TextArg(args, 2));
  if (args.size() < 4 || !args[3].is_array()) {
    return base::Error::New("argument 4 is not a list of people");
  }
  for (const Json& p : args[3]) {
    if (!p.is_string()) return base::Error::New("argument 4 is not a list of people");
    change.people.push_back(p.get<std::string>());
  }
  TAVRY_ASSIGN_OR_RETURN(change.del, BoolArg(args, 4));
  TAVRY_ASSIGN_OR_RETURN(change.realm, BoolArg(args, 5));
  return change;
}

base::Result<Json> ApplyGroupMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(const bool preview, BoolArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(membership::GroupChange change, GroupChangeArgs(m.args));
  membership::GroupApplied done = m.svc.ops().ApplyGroup(*c, change, preview);
  if (!done.status.ok()) return done.status.error();
  return PageJson(done.outcome);
}

constexpr int kFirst[] = {0};

constexpr MethodEntry kPermissionMethods[] = {
    {"FolderPermissions", FolderPermissionsMethod, {}},
    {"SetFolderPermission", SetRuleMethod<false>, kFirst},
    {"SetFolderGroupPermission", SetRuleMethod<true>, kFirst},
    {"ClearFolderPermission", ClearRuleMethod<false>, kFirst},
    {"ClearFolderGroupPermission", ClearRuleMethod<true>, kFirst},
    {"AgentCeilingOf", AgentCeilingOfMethod, kFirst},
    {"SetAgentCeiling", SetAgentCeilingMethod, kFirst},
    {"ApplyFolderPlan", ApplyFolderPlanMethod, kFirst},
    {"Access", nullptr, kFirst, AccessText},
    {"VaultGroups", VaultGroupsMethod, {}},
    {"ApplyGroup", ApplyGroupMethod, {}},
};

}  // namespace

std::span<const MethodEntry> PermissionMethods() { return kPermissionMethods; }

}  // namespace tavry
