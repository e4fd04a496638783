// The vault's members from the page: a member's role in the vault or in one share, a member
// removed from the vault (its key rotated past them), a whole-vault invitation withdrawn, and a
// provisional member confirmed. None waits for a vault still opening.
#include <string>

#include "base/role.h"
#include "joinlinks/vault_join_links.h"
#include "keygen/member_removal.h"
#include "keygen/member_roles.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// Arguments: the member (or person) id and the role.
base::Result<Json> SetVaultMemberRoleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(std::string member, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string word, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(base::Role role, base::ParseRole(word));
  TAVRY_RETURN_IF_ERROR(keygen::SetHomeMemberRole(*c, member, role));
  return Json();
}

// Arguments: the scope id, the member id and the role.
base::Result<Json> SetShareMemberRoleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID scope, ScopeIDArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string member, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string word, TextArg(m.args, 2));
  TAVRY_ASSIGN_OR_RETURN(base::Role role, base::ParseRole(word));
  TAVRY_RETURN_IF_ERROR(keygen::SetScopeMemberRole(*c, member, role, scope));
  return Json();
}

// The member's group memberships end with them.
base::Result<Json> RemoveVaultMemberMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(std::string member, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(keygen::RemoveHomeKey(*c, member, {}));
  return Json();
}

base::Result<Json> CancelVaultInviteMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(std::string link, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(joinlinks::VaultJoinLinks(*c).CancelVaultInvite(link));
  return Json();
}

// A bare edit clearing the mark would leave the record uncertified, which the other devices
// refuse; the confirmation is signed by this person as its admitter instead, and refused unless
// they may admit the record's role. An id naming no provisional member changes nothing, and the
// windows are told all the same.
base::Result<Json> ConfirmMemberMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, CallCoordinator(m));
  TAVRY_ASSIGN_OR_RETURN(std::string member, TextArg(m.args, 0));
  membership::HomeRights* rights = membership::HomeRights::Of(*c);
  if (rights == nullptr) return base::Error::New(std::string(membership::kNoSigningKey));
  TAVRY_RETURN_IF_ERROR(rights->ConfirmMember(member));
  m.svc.EmitFor(m.svc.Rt(m.call), "vault:changed");
  return Json();
}

constexpr MethodEntry kMemberMethods[] = {
    {"SetVaultMemberRole", SetVaultMemberRoleMethod, {}},
    {"SetShareMemberRole", SetShareMemberRoleMethod, {}},
    {"RemoveVaultMember", RemoveVaultMemberMethod, {}},
    {"CancelVaultInvite", CancelVaultInviteMethod, {}},
    {"ConfirmMember", ConfirmMemberMethod, {}},
};

}  // namespace

std::span<const MethodEntry> MemberMethods() { return kMemberMethods; }

}  // namespace tavry
