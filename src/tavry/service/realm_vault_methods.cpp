// The organisation's side of the vault bound to the calling window, from the page: which
// organisation this person manages claims it, the groups offered to it and admitted, the
// organisation's people seen from it, inviting one of them, and bringing the vault in line with its
// organisation at once.
#include <optional>
#include <string>

#include "tavry/host/errors.h"
#include "tavry/host/realm_deliveries.h"
#include "tavry/host/realm_vault_people.h"
#include "tavry/host/realm_vault_settle.h"
#include "tavry/service/method_table.h"

namespace tavry {
namespace {

using appshell::Json;

// The call's vault: app::kNoVaultOpen without one, ErrNoDeviceSync before its store is open.
base::Result<std::shared_ptr<reconcile::Coordinator>> OpenVault(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  if (std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator()) return c;
  return ErrNoDeviceSync;
}

// The organisation this person manages that claims the call's vault, for the page to offer its
// tab: {"org", "plan"} (its id at the hub, its display name), or null for none or no vault.
base::Result<Json> VaultRealmMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, CallRuntime(m));
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  if (c == nullptr || m.svc.person() == nullptr) return Json();
  std::optional<VaultRealm> realm = VaultRealmManager(*c, *m.svc.person());
  if (!realm) return Json();
  return Json{{"org", realm->org}, {"plan", realm->manager.mine().owner_name}};
}

base::Result<Json> RealmGroupOffersMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, OpenVault(m));
  TAVRY_ASSIGN_OR_RETURN(auto offers, RealmGroupOffers(*c, *m.svc.person()));
  return PageJson(offers);
}

// Admitting a group changes who the vault's windows list.
base::Result<Json> SetRealmGroupAccessMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string group, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string role, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(auto c, OpenVault(m));
  TAVRY_RETURN_IF_ERROR(SetRealmGroupAccess(*c, m.svc.person(), group, role));
  m.svc.Emit(m.call, "members:changed");
  return Json();
}

base::Result<Json> UseRealmGroupMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string group, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string role, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(auto c, OpenVault(m));
  TAVRY_RETURN_IF_ERROR(UseRealmGroup(*c, m.svc.person(), group, role));
  m.svc.Emit(m.call, "members:changed");
  return Json();
}

base::Result<Json> VaultRealmPeopleMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, OpenVault(m));
  TAVRY_ASSIGN_OR_RETURN(auto people, VaultRealmPeople(*c, *m.svc.person()));
  return PageJson(people);
}

base::Result<Json> AddRealmPersonToVaultMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string invite, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string role, TextArg(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(auto c, OpenVault(m));
  TAVRY_RETURN_IF_ERROR(AddRealmPersonToVault(*c, m.svc.person(), invite, role));
  return Json();
}

base::Result<Json> SettleRealmVaultMethod(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(auto c, OpenVault(m));
  SettleRealmVault(*c, m.svc.person(), /*force=*/true);
  return Json();
}

constexpr MethodEntry kRealmVaultMethods[] = {
    {"VaultRealm", VaultRealmMethod, {}},
    {"RealmGroupOffers", RealmGroupOffersMethod, {}},
    {"SetRealmGroupAccess", SetRealmGroupAccessMethod, {}},
    {"UseRealmGroup", UseRealmGroupMethod, {}},
    {"VaultRealmPeople", VaultRealmPeopleMethod, {}},
    {"AddRealmPersonToVault", AddRealmPersonToVaultMethod, {}},
    {"SettleRealmVault", SettleRealmVaultMethod, {}},
};

}  // namespace

std::span<const MethodEntry> RealmVaultMethods() { return kRealmVaultMethods; }

}  // namespace tavry
