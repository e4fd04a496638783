// The group step of an organisation vault's upkeep: the people of the organisation groups the
// vault admits are invited at the highest role a group holding them is admitted at, and the
// people whom no admitted group holds any more are taken out again, or their invitations
// withdrawn. Invitations are recorded in the vault's organisation access with the groups that
// hold the person, so that only group invitations are ever undone here.
//
//   SettleRealmAccess(vault, person, realm, doc.doc);
//
// A device that does not run for an organisation owner takes nobody out who ranks admin or above
// in the vault: admins can write the people document, and one admin must not be able to push an
// owner out of a vault through another's device.
//
// Thread safety: any thread while the vault is open; the upkeep runs one step per vault at a time.
#ifndef TAVRY_TAVRY_HOST_REALM_GROUP_ACCESS_H_
#define TAVRY_TAVRY_HOST_REALM_GROUP_ACCESS_H_

#include <memory>
#include <string>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "tavry/host/realm_vault_people.h"
#include "vsync/realm/realm_doc.h"

namespace tavry {

// Whether this device may take the person out of the vault on the organisation's behalf: an
// owner's device may, another only below admin.
bool MayTakeOut(reconcile::Coordinator& vault, const VaultRealm& realm, const std::string& person);

// Failures are logged, never returned; nothing is written when nothing changed.
void SettleRealmAccess(reconcile::Coordinator& vault,
                       const std::shared_ptr<reconcile::PersonContext>& person,
                       const VaultRealm& realm, const vsync::RealmDoc& doc);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_GROUP_ACCESS_H_
