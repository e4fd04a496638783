// The organisation that claims an open vault, as the vault's deletion asks it: whether this
// person owns or administers it, whether its destroy keys for the vault are at hand, deleting the
// vault with them, and the mark of the vault's deletion in its register.
//
//   round->deletion().SetRealmFinder(
//       [&svc](reconcile::Coordinator& v) { return ManagedRealmOf(v, svc.person()); });
//
// Thread safety: any thread; each call reads the person set and the people document afresh.
#ifndef TAVRY_TAVRY_HOST_REALM_VAULT_DELETION_H_
#define TAVRY_TAVRY_HOST_REALM_VAULT_DELETION_H_

#include <memory>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_context.h"
#include "syncround/vault_realm.h"

namespace tavry {

// The organisation this person owns or administers that claims `vault`; null when there is none
// or `person` is null. A device without the vault master deletes the vault through it with the
// organisation's keys (orgs::DeleteRealmVaultAs), and an owner's deletion marks the register.
std::unique_ptr<syncround::VaultRealm> ManagedRealmOf(
    reconcile::Coordinator& vault, const std::shared_ptr<reconcile::PersonContext>& person);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_REALM_VAULT_DELETION_H_
