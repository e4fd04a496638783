// Putting this device's view of one vault into the person set: keys merge in by generation and
// key by key, the node follows the device that has the vault open, and only the holder of the
// vault's name claim renames the entry (the old name kept among at most 8 prior names). Beside
// it, this device's own record: its label and the vault device it uses in each vault.
//
//   bool changed = PutVaultEntry(set, /*name_claim=*/true, entry);   // inside UpdatePersonSet
//   changed = PutSelfInVault(set, self, here, now) || changed;
//
// Thread safety: pure functions of their arguments.
#ifndef TAVRY_IDENTITY_VAULT_ENTRY_PUT_H_
#define TAVRY_IDENTITY_VAULT_ENTRY_PUT_H_

#include <cstddef>
#include <cstdint>

#include "vsync/person/person_set.h"

namespace tavry::identity {

inline constexpr size_t kMaxPriorNames = 8;

// Whether the two entries are the same record: equal in everything the fingerprint covers but
// their times.
bool SameVaultEntry(const vsync::VaultEntry& a, const vsync::VaultEntry& b);

// Puts `entry` into `set`; whether the set changed. The entry of a deleted vault is never changed;
// a forgotten one is brought back with the entry's keys. An entry with an empty node keeps the
// recorded node and port.
bool PutVaultEntry(vsync::PersonSet& set, bool name_claim, vsync::VaultEntry entry);

// Drops from the record of `self` the vault devices of vaults whose entries are forgotten or
// deleted, stamping it; whether it changed the set. Nothing without a record.
bool DropForgottenFromSelf(vsync::PersonSet& set, const cloudproto::DeviceID& self);

// Records this device (`self`: its keys, label and platform) as using `here` in `here.vault`:
// a record is made at `now` when the set has none; a changed label or platform, or another
// vault device for that vault, is taken over with the record stamped once. Whether it changed.
bool PutSelfInVault(vsync::PersonSet& set, const vsync::PersonDevice& self,
                    const vsync::VaultDevice& here, int64_t now);

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_VAULT_ENTRY_PUT_H_
