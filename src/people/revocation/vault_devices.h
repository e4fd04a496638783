// The vault's devices (those its keyring seals the master to) as the user sees them, and revoking
// one: the revocation signed into the home membership, the vault's keys moved on so that the
// device cannot read what is written next (a new master where this device holds it, else a
// keyring without the device's wrap on a member's copy), the device taken out of every shared
// scope held here, and, after a new master, this person's own scopes moved onto buckets the new
// master names.
//
//   for (const vsync::DeviceInfo& d : Devices(vault)) ...   // keyring order, names filled in
//   TAVRY_RETURN_IF_ERROR(RevokeDevice(vault, device));
//
// The master rotation itself is keygen::HomeKeys::RotateMaster (keygen/home_keys.h).
//
// Thread safety: any thread while the vault is open. RevokeDevice takes the key lock (the
// coordinator's sync_lock().Exclude()) after a founder round and holds it to its return, so the
// caller must not hold it; Devices works on a snapshot of the keyring.
#ifndef TAVRY_PEOPLE_REVOCATION_VAULT_DEVICES_H_
#define TAVRY_PEOPLE_REVOCATION_VAULT_DEVICES_H_

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notedoc/manifest/devices.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"
#include "vsync/person/person_records.h"
#include "vsync/person/person_set.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr std::string_view kNoSuchDevice = "vsync: no such device to revoke";
inline constexpr std::string_view kCannotRevokeSelf = "vsync: cannot revoke this device";
inline constexpr std::string_view kMembershipNotSynced =
    "this device has not finished syncing the vault's membership; try again in a moment: ";

// The person set's device records by the vault-level device id they use in one vault.
using PersonDeviceLabels = std::map<vsync::DeviceID, vsync::PersonDevice>;

// Every person-device record of `set`, revoked ones included, under each vault-level id it lists
// for `vault`; a later record wins over an earlier one for the same id.
PersonDeviceLabels PersonDeviceLabelsIn(const vsync::PersonSet& set, const vsync::VaultID& vault);
// The same from this person's set; none without an identity folder or when the set cannot be read.
std::optional<PersonDeviceLabels> PersonDeviceLabelsOf(reconcile::Coordinator& vault,
                                                       const vsync::VaultID& id);

// `ring`'s rows (ids, self, wrap order) named first by the home membership's records (`home`, may
// be null: not read) and then by the person set's non-empty names and platforms (`person`, may
// be null).
std::vector<vsync::DeviceInfo> NameDevices(std::vector<vsync::DeviceInfo> ring,
                                           const notedoc::DeviceMap* home,
                                           const PersonDeviceLabels* person);
// One row per device wrap of the current keyring, in wrap order, named as NameDevices says;
// none without a keyring. Never fails.
std::vector<vsync::DeviceInfo> Devices(reconcile::Coordinator& vault);

// Revokes `device` (its id in this vault) after a round for the home founder when none is known:
//  1. kNoSuchDevice unless the keyring seals to it, then kCannotRevokeSelf for this device;
//  2. the revocation signed into the home membership by this person (its admitting identity
//     where it has one), at generation 0 where this device holds the master, else at the home
//     generation + 1 so that an owner's device rotates; kMembershipNotSynced wrapping the edit's
//     error without a founder (nothing changed), any other failure logged and passed over;
//  3. the master rotated away from it (its error returned), or on a member's copy a keyring
//     without its wrap written and taken up (the write's error, the old ring kept), and
//     "vsync: this device holds no master key; an owner's device does" on any other copy;
//  4. the device taken out of every shared scope held here, and after a new master
//     RebindScopeBuckets. A scope whose key did not rotate fails the call, naming each such
//     scope, once everything else is done.
base::Result<void> RevokeDevice(reconcile::Coordinator& vault, const vsync::DeviceID& device);

// With the master held: rotates each scope this person owns here whose published bucket-admin key
// is not the one the current master derives, so that its bucket is named by the new master. A
// failed rotation is logged and the next scope taken.
void RebindScopeBuckets(reconcile::Coordinator& vault);

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_REVOCATION_VAULT_DEVICES_H_
