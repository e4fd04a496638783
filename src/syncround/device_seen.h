// When each of the vault's devices was last seen, kept across restarts in the vault's
// ".tavry/deviceseen.json": {"version": 1, "seen": {device id in 32 hex digits: Unix ms}},
// indented by two spaces, mode 0600, plain.
//
//   DeviceSightings seen(hidden_dir);                  // loads what the file holds
//   seen.Record(device, ring);                         // a keyring device started a session
//   std::map<vsync::DeviceID, int64_t> all = seen.All();
//
// Thread safety: any thread; `mu_` guards the map and is released before the file is written,
// which replaces it atomically, so the last write stands.
#ifndef TAVRY_SYNCROUND_DEVICE_SEEN_H_
#define TAVRY_SYNCROUND_DEVICE_SEEN_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/mutex.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::syncround {

// The file's text and back: the entries whose key is 32 hex digits of a 16-byte id and whose time
// is an integer; none for anything that does not parse as the file's object.
std::string DeviceSeenJson(const std::map<vsync::DeviceID, int64_t>& seen);
std::map<vsync::DeviceID, int64_t> ParseDeviceSeen(std::string_view text);
// ParseDeviceSeen of the file; empty when it cannot be read.
std::map<vsync::DeviceID, int64_t> LoadDeviceSeen(const std::string& hidden_dir);
// Replaces the file under `hidden_dir`; the write's error.
base::Result<void> PersistDeviceSeen(const std::string& hidden_dir,
                                     const std::map<vsync::DeviceID, int64_t>& seen);

class DeviceSightings {
 public:
  explicit DeviceSightings(std::string hidden_dir);
  // Records `device` as seen at `now_ms` when `ring`'s file lists it, and writes the file (a
  // failed write is ignored); any other device is not recorded.
  void Record(const vsync::DeviceID& device, const vsync::Keyring& ring, int64_t now_ms);
  std::map<vsync::DeviceID, int64_t> All() const;

 private:
  const std::string hidden_dir_;
  mutable base::Mutex mu_;
  std::map<vsync::DeviceID, int64_t> seen_ ABSL_GUARDED_BY(mu_);
};

// Whether the keyring's file lists `device`.
bool KeyringLists(const vsync::Keyring& ring, const vsync::DeviceID& device);

}  // namespace tavry::syncround

#endif  // TAVRY_SYNCROUND_DEVICE_SEEN_H_
