// The vault host's methods as the page calls them: opening, creating, moving, closing and listing
// vaults, the start-up vault and first run, the coordinator's state, fast sync, and the device's
// key protection.
//
//   BindHostMethods(bindings, svc);   // before the application runs
//
// Arguments the page sends of the wrong type read as empty (a text) or false; every method then
// answers as it would for those. Thread safety: as the bindings; `svc` must outlive them.
#ifndef TAVRY_TAVRY_SERVICE_HOST_METHODS_H_
#define TAVRY_TAVRY_SERVICE_HOST_METHODS_H_

#include "appshell/bindings.h"
#include "tavry/host/vault_service.h"

namespace tavry {

void BindHostMethods(appshell::Bindings& b, VaultService& svc);

// The parts BindHostMethods binds, each of one concept: deleting vaults and removing devices;
// per-vault maintenance, plain files, policies and sync activity; known vaults across devices,
// pairing and the recovery phrase.
void BindRemovalMethods(appshell::Bindings& b, VaultService& svc);
void BindMaintenanceMethods(appshell::Bindings& b, VaultService& svc);
void BindPersonMethods(appshell::Bindings& b, VaultService& svc);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_HOST_METHODS_H_
