/*
 * Builds the list of a vault's devices by laying names over the rows of its current keyring.
 * Devices takes the keyring first, then the home membership's records and the labels from the
 * person set, and hands them to NameDevices. Either source of names may be unavailable, which
 * costs names but no rows; without a keyring the list is empty.
 */
#include "people/revocation/vault_devices.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/crypto.h"
#include "base/log.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/person/person_set.h"

namespace tavry::membership {

PersonDeviceLabels PersonDeviceLabelsIn(const vsync::PersonSet& set, const vsync::VaultID& vault) {
  PersonDeviceLabels out;
  for (const vsync::PersonDevice& d : set.devices) {
    for (const vsync::VaultDevice& in : d.in_vaults) {
      if (in.vault == vault) out.insert_or_assign(in.device, d);
    }
  }
  return out;
}

std::optional<PersonDeviceLabels> PersonDeviceLabelsOf(reconcile::Coordinator& vault,
                                                       const vsync::VaultID& id) {
  identity::PersonInVault* self = identity::PersonInVault::Of(vault);
  if (self == nullptr || self->person() == nullptr) return std::nullopt;
  base::Result<std::string> dir = self->person()->IdentityDir();
  if (!dir.ok()) return std::nullopt;
  auto set = identity::PeekPersonSetLocked(*self->person(), *dir);
  if (!set.ok()) return std::nullopt;
  return PersonDeviceLabelsIn(**set, id);
}

std::vector<vsync::DeviceInfo> NameDevices(std::vector<vsync::DeviceInfo> ring,
                                           const notedoc::DeviceMap* home,
                                           const PersonDeviceLabels* person) {
  for (vsync::DeviceInfo& row : ring) {
    if (home != nullptr) {
      if (auto it = home->find(base::Hex(row.id)); it != home->end()) {
        // Home values replace the keyring's even when they are empty, while the person's below do
        // so only when non-empty. A row "Mac" with the home name "" and the person name "Laptop"
        // ends as "Laptop"; with an empty person name it ends as "".
        row.name = it->second.name;
        row.platform = it->second.platform;
      }
    }
    if (person == nullptr) continue;
    if (auto it = person->find(row.id); it != person->end()) {
      if (!it->second.name.empty()) row.name = it->second.name;
      if (!it->second.platform.empty()) row.platform = it->second.platform;
    }
  }
  return ring;
}

std::vector<vsync::DeviceInfo> Devices(reconcile::Coordinator& vault) {
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  if (ring == nullptr) return {};
  std::optional<notedoc::DeviceMap> home;
  // A document that does not load leaves `home` unset, so NameDevices gets null and skips that
  // step.
  if (auto doc = vault.records().PeekManifest(); doc.ok()) home = notedoc::Devices(**doc);
  const std::optional<PersonDeviceLabels> person = PersonDeviceLabelsOf(vault, vault.VaultId());
  return NameDevices(ring->Devices(), home ? &*home : nullptr, person ? &*person : nullptr);
}

}  // namespace tavry::membership
