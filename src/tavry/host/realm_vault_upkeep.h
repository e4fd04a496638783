// The organisation upkeep of one open vault that an organisation claims: people removed from the
// organisation leave the vault, its groups and grants follow the organisation's, and the vault is
// registered with the organisation. The organisation upkeep's tick runs it, not forced, after it
// has looked for joins, so that a join it has just seen reaches the vault on the same tick.
//
//   upkeep.SettleRealmVault(vault, /*force=*/false);
//
// Thread safety: implementations are called from the vault's upkeep task and from the tasks of
// forced runs at once.
#ifndef TAVRY_TAVRY_HOST_REALM_VAULT_UPKEEP_H_
#define TAVRY_TAVRY_HOST_REALM_VAULT_UPKEEP_H_

#include "reconcile/coordinator/coordinator.h"

namespace tavry {

class RealmVaultUpkeep {
 public:
  virtual ~RealmVaultUpkeep() = default;
  // Brings `vault` in line with its organisation; without `force` it may skip a vault settled
  // recently with nothing changed since. Failures are logged, never returned.
  virtual void SettleRealmVault(reconcile::Coordinator& vault, bool force) = 0;
};

// The upkeep while no vault is kept in line with an organisation's people yet: nothing to do.
class NoRealmVaultUpkeep final : public RealmVaultUpkeep {
 public:
  void SettleRealmVault(reconcile::Coordinator&, bool) override {}
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULT_UPKEEP_H_
