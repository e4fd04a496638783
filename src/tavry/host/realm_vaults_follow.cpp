#include "tavry/host/realm_vaults_follow.h"

#include <memory>
#include <optional>

#include "tavry/host/realm_vault_people.h"
#include "tavry/host/realm_vault_settle.h"

namespace tavry {

void SettleVaultsOfRealm(VaultService& svc, const std::string& org) {
  std::shared_ptr<reconcile::PersonContext> person = svc.person();
  if (person == nullptr) return;
  for (const RuntimePtr& rt : svc.AllRuntimes()) {
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    if (c == nullptr) continue;
    // Which organisation claims the vault is read on the task: it loads the person set.
    c->Background([raw = c.get(), person, org] {
      std::optional<VaultRealm> realm = VaultRealmManager(*raw, *person);
      if (realm && realm->org == org) SettleRealmVault(*raw, person, /*force=*/true);
    });
  }
}

}  // namespace tavry
