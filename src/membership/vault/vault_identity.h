// This person's identity inside one open vault: the user its primary root derives there, and the
// device that signs for it. Made whole when the vault opens and never changed afterwards.
//
//   std::shared_ptr<const VaultIdentity> identity = IdentityIn(root, vault_id, device_file);
#ifndef TAVRY_MEMBERSHIP_VAULT_VAULT_IDENTITY_H_
#define TAVRY_MEMBERSHIP_VAULT_VAULT_IDENTITY_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vident/identity.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

struct VaultIdentity {
  vident::Root root;                  // the person's primary root, for the vaults of shared scopes
  vident::User user;                  // this person in the vault
  vident::DeviceKey device;           // this device's signing pair in the vault ("device.json")
  vsync::DeviceID device_id{};        // this device's id in the vault
  std::array<uint8_t, 32> box_pub{};  // this device's X25519 public key in the vault
  std::vector<vident::User> others;   // this person in the vault by their other roots
};

// This person's users in the vault by id (32 hex digits): the identity's own user and those of
// its other roots.
std::map<std::string, vident::User> HomeUsersOf(const VaultIdentity& identity);
// Their ids alone.
std::set<std::string> HomeUserIDs(const VaultIdentity& identity);

// The identity `root` gives in `vault`, signing from the vault's device file, with the users this
// person's `others` roots give there; null when the device file holds no signing pair.
std::shared_ptr<const VaultIdentity> IdentityIn(const vident::Root& root,
                                                const vsync::VaultID& vault,
                                                const vsync::DeviceFile& device,
                                                std::span<const vident::Root> others = {});

// This person's user in the vault that holds `scope`: `identity.user` for this vault's scopes,
// else the one the primary root derives in that vault.
vident::User UserIn(reconcile::Coordinator& vault, const VaultIdentity& identity,
                    const vsync::ScopeID& scope);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_VAULT_VAULT_IDENTITY_H_
