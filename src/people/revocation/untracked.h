// Devices that hold the vault's key (the keyring file seals it to them) although none of this
// person's devices lists them in the vault: paired long ago and dropped since, or set up by
// someone else. The page lists them so that the user can revoke them.
//
//   std::vector<UntrackedDevice> rows = UntrackedIn(ring->Devices(), Devices(home), now,
//                                                   tracked, ring->device_id());
//
// Thread safety: a pure function.
#ifndef TAVRY_PEOPLE_REVOCATION_UNTRACKED_H_
#define TAVRY_PEOPLE_REVOCATION_UNTRACKED_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "notedoc/manifest/devices.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::membership {

inline constexpr int64_t kUntrackedAfterMs = 24LL * 60 * 60 * 1000;

struct UntrackedDevice {
  vsync::DeviceID id{};
  std::string name, platform;
  friend bool operator==(const UntrackedDevice&, const UntrackedDevice&) = default;
};

// The keyring's devices, in its order, that are neither this device (`self`, or marked self)
// nor among `tracked` (the ids this person's devices are known by in this vault), leaving out
// those whose record in the home membership document (`records`) is revoked or was added less
// than a day before `now` (Unix ms); a record's name and platform are taken when given.
std::vector<UntrackedDevice> UntrackedIn(const std::vector<vsync::DeviceInfo>& ring,
                                         const notedoc::DeviceMap& records, int64_t now,
                                         const std::set<vsync::DeviceID>& tracked,
                                         const vsync::DeviceID& self);

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_REVOCATION_UNTRACKED_H_
