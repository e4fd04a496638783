// The person's set as the vault host reads it: the person's devices, with the vaults each holds
// and leaves out, and one entry per vault the person has, with its node and whether its keys have
// reached the set. The set itself is kept by the identity code (HostIdentity); these are the
// records it answers and the pure rules the host applies to them.
//
//   if (OnNoDevice(false, set, self, vault)) ...   // no other device holds it: forgettable
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_PERSON_RECORDS_H_
#define TAVRY_TAVRY_HOST_IDENTITY_PERSON_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vsync/ids/ids.h"

namespace tavry {

// What the calls answer whose records come with the identity code, until it is on this device.
inline const base::Error ErrNotAvailable = base::Error::New("not available");

// One vault of the person's set, as far as the host needs it.
struct PersonVault {
  vsync::VaultID vault_id{};
  std::string name;
  std::string node;                          // the vault's relay node; "" when it has none
  int ws_port = 0;                           // 0 for none
  int64_t forgotten_at = 0, deleted_at = 0;  // Unix ms; 0 for none
  bool delete_files = false;                 // the deletion asked for the note files too
  bool carries_keys = false;                 // a master key, or at least one scope key set
  bool Live() const { return forgotten_at == 0 && deleted_at == 0; }
};

// One vault a device holds: the vault and the device's own id within it.
struct DeviceInVault {
  vsync::VaultID vault{};
  vsync::DeviceID device{};
};

struct PersonDevice {
  vsync::DeviceID id{};
  std::string name;
  std::string platform;  // stored form: "linux", "darwin", "js", ...
  int64_t revoked_at = 0;
  std::vector<vsync::VaultID> excluded;
  std::vector<DeviceInVault> in_vaults;
  bool Excludes(const vsync::VaultID& vault) const;
  bool Holds(const vsync::VaultID& vault) const;
};

struct PersonRecords {
  std::vector<PersonDevice> devices;
  std::vector<PersonVault> vaults;
  // The vault's entry, or null.
  const PersonVault* Find(const vsync::VaultID& vault) const;
  const PersonDevice* Device(const vsync::DeviceID& device) const;
};

// The platform as the page shows it: "Browser", "iOS", "Linux", "macOS", "Android", "Windows"
// for the stored forms it knows; anything else unchanged.
std::string PlatformName(std::string_view stored);

// Whether no unrevoked device of the person (other than `self`, unless `count_self`) holds the
// vault without also leaving it out.
bool OnNoDevice(bool count_self, const PersonRecords& set, const vsync::DeviceID& self,
                const vsync::VaultID& vault);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_PERSON_RECORDS_H_
