// Taking up the keys the person set's entry of an open vault carries: the vault master (an owner
// device's) or the scope keys (a member's replica). This device becomes a new device of the
// vault: fresh device keys, the entry's keyring file with one wrap for them, the entry's scope
// keys merged over those held, the store given the new ring (sealed again under it when the
// master changed) and the node told of the new keys.
//
//   TAVRY_RETURN_IF_ERROR(AdoptVaultEntry(vault, entry));   // after opening from the person set
//
// An entry is the person's own record, yet an old one must not roll the vault back past a
// revocation: an entry whose KeyGen is below this device's is refused, and at an equal KeyGen a
// different master is taken only when the home membership's bucket admin is the one it derives
// and not the held master's. A device that holds the master never gives it up for an entry
// without one.
//
// Thread safety: any thread while the vault is open; takes the key lock for the adoption.
#ifndef TAVRY_KEYGEN_ENTRY_ADOPTION_H_
#define TAVRY_KEYGEN_ENTRY_ADOPTION_H_

#include <vector>

#include "base/result.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_records.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::keygen {

inline constexpr char kEntryOtherVault[] = "the entry names a different vault than the open one";
inline constexpr char kEntryNoKey[] = "the entry carries no key to adopt";
inline constexpr char kEntryOlder[] = "the entry's keys are older than this device's";
inline constexpr char kEntryNoMaster[] = "the entry carries no master, and this device holds one";

// Re-keys the open vault from `entry`; when it carries the master held here at a KeyGen not above
// this ring's, success with nothing done but, at this ring's very KeyGen, the buckets' binding
// the entry records and this ring lacks taken into "keyring.json" and the ring in force (the
// node told of it; a failed write of it is returned). Errors, nothing written: kEntryOtherVault,
// kEntryNoKey, kEntryOlder, kEntryNoMaster, "generation %d, the same as this device's, and not
// under the master the manifest names", the replica maker's; then AdoptKeyring's.
base::Result<void> AdoptVaultEntry(reconcile::Coordinator& vault, const vsync::VaultEntry& entry);

// Under the key lock: `scopes` merged over the held scope keys (a scope not held taken whole;
// one held keeps its fields, takes every given generation's key over its own and the higher
// current generation) and written sealed to `device`, the ring opened from `file` and `device`
// (carried over from the held one when the master changed), "keyring.json" and "device.json"
// written, the ring put in force, the store given it (sealed again under a new master, the old
// home bucket listed), the identity read again and the node told. Errors: "pairing returned a
// different vault than the open one", "keeping the paired scope keys: %w", "opening the paired
// keyring: %w", the carry-over's and the writes', "re-encrypting the store under the paired key:
// %w"; files written before a failure stay.
base::Result<void> AdoptKeyring(reconcile::Coordinator& vault,
                                const std::vector<vsync::ScopeKeysWire>& scopes,
                                const vsync::KeyringFile& file, const vsync::DeviceFile& device);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_ENTRY_ADOPTION_H_
