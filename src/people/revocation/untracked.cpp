/*
 * Walks the keyring once, in its order, and drops the rows that are accounted for; a device
 * without a home record stays in, with an empty name and platform.
 */
#include "people/revocation/untracked.h"

#include "base/crypto.h"

namespace tavry::membership {

std::vector<UntrackedDevice> UntrackedIn(const std::vector<vsync::DeviceInfo>& ring,
                                         const notedoc::DeviceMap& records, int64_t now,
                                         const std::set<vsync::DeviceID>& tracked,
                                         const vsync::DeviceID& self) {
  std::vector<UntrackedDevice> out;
  for (const vsync::DeviceInfo& d : ring) {
    if (d.id == self || d.is_self || tracked.contains(d.id)) continue;
    UntrackedDevice row{d.id, "", ""};
    if (auto it = records.find(base::Hex(d.id)); it != records.end()) {
      const notedoc::Device& r = it->second;
      // Equal times count as revoked, while a later addition revives the device: revoked at 100
      // and added at 200 goes on to the age check.
      if (r.revoked_at != 0 && r.revoked_at >= r.added_at) continue;
      if (now - r.added_at < kUntrackedAfterMs) continue;
      row.name = r.name;
      row.platform = r.platform;
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace tavry::membership
