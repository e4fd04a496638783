#include "people/roster_upkeep.h"

#include <memory>

#include "membership/vault/home_rights.h"
#include "people/roster.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::membership {

RosterUpkeep::RosterUpkeep(reconcile::Coordinator& vault)
    : vault_(vault), runs_([this] {
        if (!stopped_) Roster(vault_).ReconcileRoster();
      }) {}

RosterUpkeep& RosterUpkeep::AttachTo(reconcile::Coordinator& vault) {
  RosterUpkeep& upkeep = vault.Attach(std::make_unique<RosterUpkeep>(vault));
  // The hook runs on a counted background task of the vault, which the part outlives.
  if (HomeRights* rights = HomeRights::Of(vault))
    rights->SetMembershipHook([&upkeep] { upkeep.Ask(); });
  return upkeep;
}

}  // namespace tavry::membership
