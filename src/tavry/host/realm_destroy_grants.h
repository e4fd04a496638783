// A device of an organisation's vault that holds the vault master grants, on the vault's own
// buckets at its node, the keys the organisation's register holds for them (the organisation's
// destroy keys and the managers' keys), and certifies each with the bucket's admin key, so that
// the organisation's owners and admins can delete the vault without it and its other devices
// believe the deletion.
//
// Only a key this device derives itself for the bucket is granted or certified: the destroy key
// on an owner's device, the managers' key from the people document's key of the element's
// generation on any manager's. Any other key in the register, which every admin can write, is
// left ungranted: else an admin could plant a deleting key of their own on every vault, and keep
// it after leaving.
//
//   GrantRealmDestroy(vault, realm.manager, doc);   // in the vault's organisation upkeep
//
// Thread safety: any thread while the vault is open; failures are logged for the next upkeep.
#ifndef TAVRY_TAVRY_HOST_REALM_DESTROY_GRANTS_H_
#define TAVRY_TAVRY_HOST_REALM_DESTROY_GRANTS_H_

#include "orgs/realm_manager.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

// The capability byte of a key that may delete the bucket it is granted on.
inline constexpr uint8_t kDestroyCaps = 2;

// Grants and certifies the register's keys for `vault`'s buckets through `manager`, as `doc` (the
// people document as the caller last read or wrote it) holds them, and records what it listed in
// the register. Nothing without the vault master or a node, nor for a vault the register lacks or
// marks deleted.
void GrantRealmDestroy(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
                       const orgs::RealmDocument& doc);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_DESTROY_GRANTS_H_
