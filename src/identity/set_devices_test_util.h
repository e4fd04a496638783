// Vault devices of a person's other devices for tests and benchmarks of set_devices.h: a fresh
// device key file whose record the test puts into an open vault's home membership, certified as
// that device would certify itself.
#ifndef TAVRY_IDENTITY_SET_DEVICES_TEST_UTIL_H_
#define TAVRY_IDENTITY_SET_DEVICES_TEST_UTIL_H_

#include "reconcile/coordinator/coordinator.h"
#include "vident/identity.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_records.h"

namespace tavry::identity::testing {

// Inside OpenOptions::attach: the vault opens for the person of `seams`, with that person's home
// rights, as the program attaches them.
void AttachPerson(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);

// Puts `device`'s record into `vault`'s home membership, certified by `by` for `certified_box`
// (the device's own box key when null), active from now.
void RecordDevice(reconcile::Coordinator& vault, const vident::User& by,
                  const vsync::DeviceFile& device, const vsync::PubKey* certified_box = nullptr);
// A new vault device, recorded so.
vsync::DeviceFile CertifiedDevice(reconcile::Coordinator& vault, const vident::User& by,
                                  const vsync::PubKey* certified_box = nullptr);

// How the person set names `device` in `vault`.
vsync::VaultDevice InVault(const vsync::VaultID& vault, const vsync::DeviceFile& device);

}  // namespace tavry::identity::testing

#endif  // TAVRY_IDENTITY_SET_DEVICES_TEST_UTIL_H_
