// This person's identity inside one open vault: the user its primary root derives there, and the
// device that signs for it. Made whole when the vault opens and never changed afterwards.
//
//   auto identity = std::make_shared<const VaultIdentity>(VaultIdentity{user, key, device, box});
#ifndef TAVRY_MEMBERSHIP_VAULT_VAULT_IDENTITY_H_
#define TAVRY_MEMBERSHIP_VAULT_VAULT_IDENTITY_H_

#include <array>
#include <cstdint>

#include "vident/identity.h"
#include "vsync/ids/ids.h"

namespace tavry::membership {

struct VaultIdentity {
  vident::Root root;                // the person's primary root, for the vaults of shared scopes
  vident::User user;                // this person in the vault
  vident::DeviceKey device;         // this device's signing pair in the vault ("device.json")
  vsync::DeviceID device_id{};      // this device's id in the vault
  std::array<uint8_t, 32> box_pub{};  // this device's X25519 public key in the vault
};

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_VAULT_IDENTITY_H_
