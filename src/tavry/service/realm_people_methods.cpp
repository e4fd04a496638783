// The people of an organisation this person manages, from the page: the people view, inviting
// (with the vaults the invitation cannot reach from this device), withdrawing, removing and
// changing roles. Failures the page cannot explain are logged with the step that failed.
#include <map>
#include <string>
#include <vector>

#include "orgs/front_entries.h"
#include "orgs/invite_to_realm.h"
#include "orgs/realm_people.h"
#include "orgs/realm_removal.h"
#include "orgs/realm_roles.h"
#include "tavry/config/feature_marks.h"
#include "tavry/host/realm_reach.h"
#include "tavry/host/realm_vaults_follow.h"
#include "tavry/service/method_table.h"
#include "tavry/service/realm_logged.h"

namespace tavry {
namespace {

using appshell::Json;

std::string Dir(const MethodCall& m) { return orgs::PersonDir(*m.svc.person()); }

// The grants the page sends: an object of vault id to role; anything else is no grants.
std::map<std::string, std::string> GrantsArg(const Json& args, size_t i) {
  std::map<std::string, std::string> out;
  if (!args.is_array() || i >= args.size() || !args[i].is_object()) return out;
  for (const auto& [vault, role] : args[i].items()) {
    out.emplace(vault, role.is_string() ? role.get<std::string>() : "");
  }
  return out;
}

base::Result<Json> RealmPeopleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  auto view = orgs::RealmPeople(*m.svc.person(), Dir(m), org);
  if (!view.ok()) return LoggedRealmFailure("reading the plan's people", view.error());
  return PageJson(*view);
}

// Arguments: organisation, name, email, role, grants, password, days.
base::Result<Json> InviteToRealmMethod(const MethodCall& m) {
  MarkUsed("sharing");
  orgs::RealmInviteRequest req;
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(req.name, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(req.email, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(req.role, TextArg(m.args, 3));
  req.grants = GrantsArg(m.args, 4);
  TAVRY_ASSIGN_OR_RETURN(req.password, TextArg(m.args, 5));
  TAVRY_ASSIGN_OR_RETURN(req.days, IntArg(m.args, 6, 0));
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmInviteMade made,
                         orgs::InviteToRealm(*m.svc.person(), Dir(m), org, req));
  const std::vector<std::string> elsewhere = Unreachable(req.grants, InvitableVaults(m.svc));
  SettleVaultsOfRealm(m.svc, org);
  return Json{{"link", made.link}, {"elsewhere", elsewhere}};
}

base::Result<Json> WithdrawRealmInviteMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string person, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(orgs::WithdrawRealmInvite(*m.svc.person(), Dir(m), org, person));
  return Json();
}

// The person is named by the member id the people view gives.
base::Result<Json> RemoveFromRealmMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string member, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(orgs::RemoveFromRealm(*m.svc.person(), Dir(m), org, member));
  // The vaults the person was in let them go now rather than at their paced upkeep.
  SettleVaultsOfRealm(m.svc, org);
  return Json();
}

base::Result<Json> SetRealmRoleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string org, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string invite, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string role, TextArg(m.args, 2));
  TAVRY_RETURN_IF_ERROR(orgs::SetRealmRole(*m.svc.person(), Dir(m), org, invite, role));
  return Json();
}

constexpr MethodEntry kRealmPeopleMethods[] = {
    {"RealmPeople", RealmPeopleMethod, {}},
    {"InviteToRealm", InviteToRealmMethod, {}},
    {"WithdrawRealmInvite", WithdrawRealmInviteMethod, {}},
    {"RemoveFromRealm", RemoveFromRealmMethod, {}},
    {"SetRealmRole", SetRealmRoleMethod, {}},
};

}  // namespace

std::span<const MethodEntry> RealmPeopleMethods() { return kRealmPeopleMethods; }

}  // namespace tavry
