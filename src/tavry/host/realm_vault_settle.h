// Keeping an open vault in line with the organisation that claims it, on a device whose person
// owns or administers that organisation: people removed from the organisation leave the vault,
// vault groups made from organisation groups follow their names and people, the admitted groups'
// people are invited, the access the organisation gave its people here is applied, the vault is
// registered with the organisation, its chain is carried to the vault's node, and the vault's
// master is kept within the organisation owners' reach.
//
//   SettleRealmVault(vault, person, /*force=*/false);   // the upkeep's tick: paced
//   TAVRY_RETURN_IF_ERROR(SetRealmGroupAccess(vault, person, group, "writer"));
//
// Unforced runs are paced per vault folder: at most one every 10 minutes, unless somebody of some
// organisation synced for the first time since the vault's last run (orgs::RealmJoins). The
// people document is fetched from the organisation's home node at every run.
//
// Thread safety: any thread while the vault is open. Runs of one vault are serialised: a forced
// run waits for one under way, so that nobody is invited twice.
#ifndef TAVRY_TAVRY_HOST_REALM_VAULT_SETTLE_H_
#define TAVRY_TAVRY_HOST_REALM_VAULT_SETTLE_H_

#include <memory>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "tavry/host/realm_vault_upkeep.h"

namespace tavry {

inline constexpr char kGroupRoleBelowOwner[] = "a group admits at a role below owner";

// Logs what fails; nothing for a vault no organisation this person manages claims.
void SettleRealmVault(reconcile::Coordinator& vault,
                      const std::shared_ptr<reconcile::PersonContext>& person, bool force);

// Admits organisation group `group` at `role` ("" no longer admits it), then runs the vault's
// upkeep forced. kNotManagedHere, kGroupRoleBelowOwner, and the settings edit's error.
base::Result<void> SetRealmGroupAccess(reconcile::Coordinator& vault,
                                       const std::shared_ptr<reconcile::PersonContext>& person,
                                       const std::string& group, const std::string& role);

// Makes (or keeps) the vault group of the organisation's group `group` with its people who are
// here, then admits it at `role`. kNotManagedHere, "no such group in the plan", and the errors of
// reading the people document, ApplyGroup and SetRealmGroupAccess.
base::Result<void> UseRealmGroup(reconcile::Coordinator& vault,
                                 const std::shared_ptr<reconcile::PersonContext>& person,
                                 const std::string& group, const std::string& role);

// The organisation upkeep the vault's tick runs.
class RealmVaultSettler final : public RealmVaultUpkeep {
 public:
  explicit RealmVaultSettler(std::shared_ptr<reconcile::PersonContext> person)
      : person_(std::move(person)) {}
  void SettleRealmVault(reconcile::Coordinator& vault, bool force) override {
    tavry::SettleRealmVault(vault, person_, force);
  }

 private:
  const std::shared_ptr<reconcile::PersonContext> person_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULT_SETTLE_H_
