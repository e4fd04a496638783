// Invitations into an open vault for people of the organisation that claims it: a whole-vault
// join link whose secret part is sealed to the person and left in their inbox at the
// organisation's home node (the member inbox once they have synced, else their invitation box
// while it is open).
//
//   TAVRY_ASSIGN_OR_RETURN(std::string link, DeliverToRealmPerson(vault, person, "writer", m, p));
//   TAVRY_RETURN_IF_ERROR(AddRealmPersonToVault(vault, person, invite, "reader"));
//
// Thread safety: any thread while the vault is open; each delivery dials a link of its own.
#ifndef TAVRY_TAVRY_HOST_REALM_DELIVERIES_H_
#define TAVRY_TAVRY_HOST_REALM_DELIVERIES_H_

#include <memory>
#include <string>

#include "base/result.h"
#include "joinlinks/vault_join_links.h"
#include "orgs/realm_manager.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

inline constexpr char kNotSyncedYet[] =
    "that person has not synced since joining the plan; they can be added once they have";
inline constexpr char kNotOnPlan[] = "that person is not on the plan";

// The vault's join links, made and withdrawn carrying the organisation's chain of `person`.
joinlinks::VaultJoinLinks RealmLinks(reconcile::Coordinator& vault,
                                     const std::shared_ptr<reconcile::PersonContext>& person);

// Makes a join link at `role` for `to` and delivers it; the link's invitation id. kNotSyncedYet,
// before any link is made, when neither inbox can be reached; the link maker's errors as they
// are; "delivering the invitation: %w" when sealing or the node fails, the link then withdrawn.
base::Result<std::string> DeliverToRealmPerson(
    reconcile::Coordinator& vault, const std::shared_ptr<reconcile::PersonContext>& person,
    const std::string& role, const orgs::RealmManager& manager, const vsync::RealmPerson& to);

// Invites the organisation's person `invite` at `role` and records the invitation in the vault's
// organisation access. kNotManagedHere, kNotOnPlan, and the reading's, delivery's and edit's
// errors.
base::Result<void> AddRealmPersonToVault(reconcile::Coordinator& vault,
                                         const std::shared_ptr<reconcile::PersonContext>& person,
                                         const std::string& invite, const std::string& role);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_DELIVERIES_H_
