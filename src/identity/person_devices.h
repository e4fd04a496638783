// The person's own list of devices and vaults as the user edits it: revoking one of the devices,
// keeping a vault off a device or putting it back, marking a vault deleted and forgetting one,
// with the small questions the host asks of the list beside them.
//
//   TAVRY_RETURN_IF_ERROR(RevokePersonDevice(person, lost_laptop));   // every open vault answers
//   if (OnNoDevice(false, set, self, vault)) ...                    // no other device holds it
//
// Every edit works on the identity folder the person names, goes through UpdatePersonSet and,
// after a saved change, publishes the set from every open vault of that folder. Without an
// identity folder each edit fails with ErrNoPersonSetToEdit and nothing is read or written.
//
// Thread safety: any thread; the person lock is held only inside the set's edits.
#ifndef TAVRY_IDENTITY_PERSON_DEVICES_H_
#define TAVRY_IDENTITY_PERSON_DEVICES_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/ids/ids.h"
#include "vsync/person/person_set.h"

namespace tavry::identity {

inline const base::Error ErrNoPersonSetToEdit =
    base::Error::New("this build keeps no person set, so it cannot pair a device");
inline const base::Error ErrRevokeSelf =
    base::Error::New("this device cannot remove itself; remove it from another of yours");
inline const base::Error ErrNoSuchPersonDevice = base::Error::New("no such device");
inline const base::Error ErrVaultStillHeld =
    base::Error::New("a device of yours still has this vault; take it off there first");

// Marks `device` revoked (the first revocation time stays), retires every live recovery phrase
// and the first-version seed and drops them at the nodes, and lets every open vault of the
// folder answer the revocation in this task before the set is published. ErrRevokeSelf for this
// device's own person id, ErrNoSuchPersonDevice when the set has no such record; the errors of
// reading this device's person key or of the edit.
base::Result<void> RevokePersonDevice(reconcile::PersonContext& person,
                                      const vsync::DeviceID& device);

// Puts `vault` on (`exclude`) or takes it off `device`'s list of vaults it keeps off, stamping
// the record; an unknown device, or a list that already says so, changes and publishes nothing.
base::Result<void> SetVaultExcluded(reconcile::PersonContext& person, bool exclude,
                                    const vsync::DeviceID& device, const vsync::VaultID& vault);

// Marks every entry of `vault` deleted at `at` (Unix ms) with the `files` flag, its keys dropped
// and forgotten too; an entry deleted already keeps its first deletion. Every live device that
// does not keep the vault off yet does so from then on. Nothing without an entry of the vault.
base::Result<void> MarkVaultDeleted(reconcile::PersonContext& person, int64_t at, bool files,
                                    const vsync::VaultID& vault);

// Forgets the vault's entry (its keys dropped) when no live device of the person holds it, this
// device counted only when `have_folder`; ErrVaultStillHeld otherwise. An unknown vault, or one
// forgotten or deleted already, changes nothing and is no error.
base::Result<void> ForgetVault(reconcile::PersonContext& person, bool have_folder,
                               const vsync::VaultID& vault);

// True when no live device holds `vault` (has it in its vaults and does not keep it off); this
// device (`self`) counts as holding it, whatever its record says, when `count_self`, and is
// never counted otherwise.
bool OnNoDevice(bool count_self, const vsync::PersonSet& set, const vsync::DeviceID& self,
                const vsync::VaultID& vault);

// The set of the person's identity folder; reconcile::ErrNoPersonSet without one, else the
// error of reading it.
base::Result<vsync::PersonSet> LocalPersonSet(reconcile::PersonContext& person);
// Whether the identity folder holds "user.json"; false without an identity folder.
bool HasPerson(const reconcile::PersonContext& person);
// This device's person-level id, its key file made when missing; nothing without an identity
// folder or when the file cannot be read or made.
std::optional<vsync::DeviceID> LocalPersonDevice(const reconcile::PersonContext& person);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_PERSON_DEVICES_H_
