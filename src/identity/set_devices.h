// How one open vault follows the person's devices as the person set lists them: the person's
// other devices are sealed the vault's keys (listed in its keyring), and the vault devices of a
// revoked person device are revoked from the vault.
//
//   InstallSetDevices(hooks, RevokeVaultDevice(...));    // at start, before any vault opens
//   WireSetDevices(vault, seams);                        // inside OpenOptions::attach
//
// Neither the person set nor the devices' own records are believed alone. A vault device is
// listed only when the vault's home membership records it as an active device whose certificate
// one of this person's identities signed, for the very box key the set names: a device planted
// in the set, or certified for another key, is never sealed the keys. Every vault device a revoked
// record names is revoked, except this copy's own, even when a live record names it too: a record
// planted before the revocation must not keep the revoked device in.
//
// Thread safety: any task of the vault. Keyring changes run under the key lock, so never from a
// task that holds the sync lock's shared side (a sync round).
#ifndef TAVRY_IDENTITY_SET_DEVICES_H_
#define TAVRY_IDENTITY_SET_DEVICES_H_

#include <functional>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/vault_seams.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_set.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::identity {

// Revokes one vault device from the vault: recorded in its membership, the keys moved on.
using RevokeVaultDevice =
    std::function<base::Result<void>(reconcile::Coordinator&, const vsync::DeviceID&)>;

// Lists in the vault's keyring each vault device of this vault that a live person device of
// `set` names with a box key, that is not this copy's own nor listed already, and that the home
// membership vouches for as above. Each listing writes "keyring.json" before the new ring is put
// in force; a failure is logged ("[person] listing device %x in this vault's keyring: %v") and
// leaves the ring in force as it was. Once any device is listed, the vault's verifier reads the
// membership's device keys again against the new ring and a poke round is asked for, so that
// what the device wrote and was held for it lands and a session is dialled. Nothing new costs no
// keyring work and no membership read.
void AdoptSetDevices(reconcile::Coordinator& vault, const vsync::PersonSet& set);

// Revokes through `revoke` every vault device of this vault that a revoked person device of
// `set` names and the keyring lists, this copy's own excepted, logging each outcome; records this
// copy as apart and revoked when a revoked record names it, and clears that record otherwise.
// Nothing once the vault began to close.
void AnswerPersonRevocations(reconcile::Coordinator& vault, const vsync::PersonSet& set,
                             const RevokeVaultDevice& revoke);

// Points the person's adopt_set_devices hook at AdoptSetDevices and its
// answer_person_revocations hook at AnswerPersonRevocations with `revoke`.
void InstallSetDevices(reconcile::PersonHooks& hooks, RevokeVaultDevice revoke);

// After every arrival of membership changes, AdoptSetDevices runs again over the person's set as
// it stands, on a counted task of the vault: a device the set named before its record reached
// this copy is listed once the record arrives. Only inside OpenOptions::attach, after the home
// rights. Nothing for a vault without a person.
void WireSetDevices(reconcile::Coordinator& vault, reconcile::VaultSeams& seams);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_SET_DEVICES_H_
