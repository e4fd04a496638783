// Vault folders from the person set's entries: a new folder made to hold the entry's vault, and
// an existing folder of that vault keyed again when its own device keys no longer open. Either
// way this device becomes a new device of the vault (a replica): fresh device keys, the entry's
// keyring file with one wrap for them (an owner's, when the entry carries the master) or a
// member's ring of the home keys only, the entry's scope keys stored and its founders pinned.
//
//   TAVRY_RETURN_IF_ERROR(Materialize(folder, entry));   // then open the vault; sync brings notes
//
// Thread safety: any thread; the caller keeps the folder's vault closed meanwhile.
#ifndef TAVRY_IDENTITY_VAULT_REPLICA_H_
#define TAVRY_IDENTITY_VAULT_REPLICA_H_

#include <string>

#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/keys/keyring.h"
#include "vsync/person/person_records.h"

namespace tavry::identity {

inline const base::Error ErrEntryHoldsNoKey =
    base::Error::New("the vault's entry carries no key to open it with");

inline const base::Error ErrNoSuchEntry =
    base::Error::New("this device has no record of that vault");

// The entry of `vault` in the person set of `dir`, keys and all. ErrNoSuchEntry; the set's read
// error.
base::Result<vsync::VaultEntry> EntryOfVault(reconcile::PersonContext& person,
                                             const std::string& dir, const vsync::VaultID& vault);

// A replica for this device: an owner's when the entry carries the master (scope keys too or
// not), else a member's from its scope keys; the device file under the process's at-rest
// protection. ErrEntryHoldsNoKey without either; the ring maker's error.
base::Result<vsync::MadeRing> ReplicaKeys(const vsync::VaultEntry& entry);

// Stores the entry's scope keys in `hidden_dir`'s "scopes.json", sealed to `device`, and pins
// the entry's founders there. The first error; what was written before it stays.
base::Result<void> FinishReplicaKeys(const std::string& hidden_dir, const vsync::DeviceFile& device,
                                     const vsync::VaultEntry& entry);

// Makes `folder` hold the entry's vault: its hidden directory (created with its parents), the
// layout version, the key files, the plain-files choice, the scope keys and founder pins, and
// where the vault's name came from (a failure there only logged). No note and no store: those
// arrive by syncing. "%s already holds a vault" before anything but the hidden directory is
// written when it holds "keyring.json"; ErrEntryHoldsNoKey; the first write error.
base::Result<void> Materialize(const std::string& folder, const vsync::VaultEntry& entry);

// Keys `folder` again from the entry: everything in its hidden directory but the store, the
// version file, the trash, the salvage and earlier set-aside folders moves to a new
// "recovered-<yyyymmdd-hhmmss>" folder there (UTC, mode 0700; "-2" and on after it when that
// exists), then fresh key files, the
// plain-files default, the scope keys and the pins are written. Before anything moves: "%s holds
// no vault store: <cause>" without ".tavry/sync", "%s is not that vault's folder" when its
// keyring names no vault or another, ErrEntryHoldsNoKey. "setting %s aside: <cause>" for the
// first entry that does not move (those moved before stay moved); the first write error.
base::Result<void> ReattachVault(const std::string& folder, const vsync::VaultEntry& entry);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_VAULT_REPLICA_H_
