// The keyring's scoped device id and the bucket keys it derives.
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

// Keyed with this device's private key, so the id cannot be recomputed from the vault and device
// ids alone. The vault id is part of the input, which gives one device unrelated ids in different
// vaults.
std::array<uint8_t, 16> Keyring::VaultDeviceID(const VaultID& vault, const DeviceID& device) const {
  base::Key32 tag = base::HmacSha256(priv_, {base::Bytes("tavry/vault-device"), vault, device});
  std::array<uint8_t, 16> out;
  std::copy_n(tag.begin(), 16, out.begin());
  return out;
}

std::optional<AdminKeyPair> Keyring::AdminKey() const {
  if (!has_master_) return std::nullopt;
  return AdminKeyFrom(master_);
}

// Present only while prev_ is kept, that is, until FinishRotation.
std::optional<AdminKeyPair> Keyring::RetiringAdminKey() const {
  if (!has_prev_) return std::nullopt;
  return AdminKeyFrom(prev_);
}

RendezvousKey Keyring::HomeRendezvousKey() const { return DeriveRendezvousKey(HomeKey().key); }

// Reads held keys only and, unlike ScopeKeyIn, does not derive through a parent, so a scope whose
// current key is merely derivable gives nothing. InstallScopes keeps the home scope out of this
// map, which is why callers test for vault_id first.
std::optional<base::Key32> Keyring::HeldCurrentKey(const ScopeID& scope) const {
  auto set = LoadScopes();
  auto keys = set->scopes.find(scope);
  if (keys == set->scopes.end()) return std::nullopt;
  auto it = keys->second.keys.find(keys->second.gen);
  if (it == keys->second.keys.end()) return std::nullopt;
  return it->second;
}

std::optional<RendezvousKey> Keyring::RendezvousKeyFor(const ScopeID& scope) const {
  if (scope == file_.vault_id) return HomeRendezvousKey();
  auto key = HeldCurrentKey(scope);
  if (!key) return std::nullopt;
  return DeriveRendezvousKey(*key);
}

std::optional<Hash32> Keyring::ScopeRendezvous(const ScopeID& scope) const {
  if (scope == file_.vault_id) return DiscoveryID();
  auto key = HeldCurrentKey(scope);
  if (!key) return std::nullopt;
  return DiscoveryOf(*key);
}

}  // namespace tavry::vsync
