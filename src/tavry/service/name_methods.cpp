// What people are called, from the page: the name this person gives themselves (kept in the
// settings and told to the open vault and its scopes) and the name they give somebody in a share.
#include <string>

#include "base/trim_space.h"
#include "base/utf8.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/scope_naming.h"
#include "tavry/config/app_config.h"
#include "tavry/config/settings.h"
#include "tavry/host/errors.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// The longest name this person may give themselves, in code points.
constexpr size_t kMaxSelfName = 64;

base::Result<membership::ScopeNaming> NamingOf(reconcile::Coordinator& c) {
  membership::HomeRights* rights = membership::HomeRights::Of(c);
  if (rights == nullptr) return base::Error::New(std::string(membership::kNoSigningKey));
  return membership::ScopeNaming(c, rights->Names(), rights->Identity());
}

base::Result<Json> SelfNameMethod(const MethodCall&) {
  return Json(LoadAppConfig().person_name.value_or(""));
}

// The name is kept in the settings also when no vault is open, so that the next vault opened is
// told it.
base::Result<Json> SetSelfNameMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string given, TextArg(m.args, 0));
  std::string_view name = base::TrimSpace(given);
  name = base::TrimSpace(name.substr(0, base::ByteOfRune(name, kMaxSelfName)));
  SetPersonName(std::string(name));
  RuntimePtr rt = m.svc.Rt(m.call);
  std::shared_ptr<reconcile::Coordinator> c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return Json();
  TAVRY_ASSIGN_OR_RETURN(membership::ScopeNaming naming, NamingOf(*c));
  TAVRY_RETURN_IF_ERROR(naming.SetSelfName(std::string(name)));
  m.svc.EmitFor(rt, "vault:changed");
  return Json();
}

base::Result<Json> NameShareMemberMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string scope, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string subject, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string name, TextArg(m.args, 2));
  RuntimePtr rt = m.svc.Rt(m.call);
  std::shared_ptr<reconcile::Coordinator> c = rt == nullptr ? nullptr : rt->Coordinator();
  if (c == nullptr) return ErrNoDeviceSync;
  TAVRY_ASSIGN_OR_RETURN(membership::ScopeNaming naming, NamingOf(*c));
  TAVRY_RETURN_IF_ERROR(naming.NameInScope(scope, subject, std::string(base::TrimSpace(name))));
  m.svc.EmitFor(rt, "vault:changed");
  return Json();
}

constexpr MethodEntry kNameMethods[] = {
    {"SelfName", SelfNameMethod, {}},
    {"SetSelfName", SetSelfNameMethod, {}},
    {"NameShareMember", NameShareMemberMethod, {}},
};

}  // namespace

std::span<const MethodEntry> NameMethods() { return kNameMethods; }

}  // namespace tavry
