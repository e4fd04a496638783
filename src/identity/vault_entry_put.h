// Putting this device's view of one vault into the person set: keys merge in by generation and
// key by key, the node follows the device that has the vault open, and only the holder of the
// vault's name claim renames the entry (the old name kept among at most 8 prior names).
//
//   bool changed = PutVaultEntry(set, /*name_claim=*/true, entry);   // inside UpdatePersonSet
//
// Thread safety: pure functions of their arguments.
#ifndef TAVRY_IDENTITY_VAULT_ENTRY_PUT_H_
#define TAVRY_IDENTITY_VAULT_ENTRY_PUT_H_

#include <cstddef>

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

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_VAULT_ENTRY_PUT_H_
