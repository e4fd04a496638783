/*
 * Answers questions about a person's devices and vaults by plain scans over the records it is
 * given, changing nothing; OnNoDevice applies the per-device tests Holds and Excludes across the
 * device list.
 */
#include "tavry/host/identity/person_records.h"

#include <algorithm>

namespace tavry {

bool PersonDevice::Excludes(const vsync::VaultID& vault) const {
  return std::find(excluded.begin(), excluded.end(), vault) != excluded.end();
}

bool PersonDevice::Holds(const vsync::VaultID& vault) const {
  return std::any_of(in_vaults.begin(), in_vaults.end(),
                     [&](const DeviceInVault& in) { return in.vault == vault; });
}

const PersonVault* PersonRecords::Find(const vsync::VaultID& vault) const {
  for (const PersonVault& v : vaults) {
    // The pointer goes into the vector, so it dangles once vaults is changed or the set is gone.
    // Forgotten and deleted entries are found too; Live() tells them apart.
    if (v.vault_id == vault) return &v;
  }
  return nullptr;
}

const PersonDevice* PersonRecords::Device(const vsync::DeviceID& device) const {
  for (const PersonDevice& d : devices) {
    if (d.id == device) return &d;
  }
  return nullptr;
}

std::string PlatformName(std::string_view stored) {
  static constexpr std::pair<std::string_view, std::string_view> kShown[] = {
      {"js", "Browser"},   {"ios", "iOS"},         {"linux", "Linux"},
      {"darwin", "macOS"}, {"android", "Android"}, {"windows", "Windows"},
  };
  for (const auto& [from, shown] : kShown) {
    if (from == stored) return std::string(shown);
  }
  return std::string(stored);
}

bool OnNoDevice(bool count_self, const PersonRecords& set, const vsync::DeviceID& self,
                const vsync::VaultID& vault) {
  // An empty device list gives true. If this device holds the vault without excluding it and a
  // second one both holds and excludes it, the answer is true without count_self and false with
  // it.
  return std::none_of(set.devices.begin(), set.devices.end(), [&](const PersonDevice& d) {
    if (d.revoked_at != 0 || (!count_self && d.id == self)) return false;
    return d.Holds(vault) && !d.Excludes(vault);
  });
}

}  // namespace tavry
