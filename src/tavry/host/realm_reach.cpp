/*
 * Lists the open vaults this person may invite into, and picks from a set of grants the vaults
 * that need another device.
 */
#include "tavry/host/realm_reach.h"

#include "base/crypto.h"
#include "tavry/host/realm_deliveries.h"

namespace tavry {

std::set<std::string> InvitableVaults(VaultService& svc) {
  std::set<std::string> out;
  for (const RuntimePtr& rt : svc.AllRuntimes()) {
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    // A runtime without an open coordinator is left out, so Unreachable reports its vault.
    if (c == nullptr) continue;
    if (RealmLinks(*c, svc.person()).MayInviteHere()) out.insert(base::Hex(c->VaultId()));
  }
  return out;
}

std::vector<std::string> Unreachable(const std::map<std::string, std::string>& grants,
                                     const std::set<std::string>& invitable) {
  std::vector<std::string> out;
  // The map is sorted by vault id already.
  for (const auto& [vault, role] : grants) {
    // An empty role gives no access, so no device has to bring anybody in.
    if (!role.empty() && !invitable.contains(vault)) out.push_back(vault);
  }
  return out;
}

}  // namespace tavry
