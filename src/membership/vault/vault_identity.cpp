/*
 * Works out which users a person is in a vault, from their roots and the vault's device file.
 * IdentityIn derives them once, HomeUsersOf and HomeUserIDs read that result, and UserIn derives
 * again from the stored primary root when a scope is held in another vault.
 */
#include "membership/vault/vault_identity.h"

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {

std::map<std::string, vident::User> HomeUsersOf(const VaultIdentity& identity) {
  std::map<std::string, vident::User> users;
  users.insert_or_assign(identity.user.id.Hex(), identity.user);
  // Keyed by id, so roots that gave the same user would leave one entry.
  for (const vident::User& other : identity.others) users.insert_or_assign(other.id.Hex(), other);
  return users;
}

std::set<std::string> HomeUserIDs(const VaultIdentity& identity) {
  std::set<std::string> ids;
  for (const auto& [id, user] : HomeUsersOf(identity)) ids.insert(id);
  return ids;
}

std::shared_ptr<const VaultIdentity> IdentityIn(const vident::Root& root,
                                                const vsync::VaultID& vault,
                                                const vsync::DeviceFile& device,
                                                std::span<const vident::Root> others) {
  const std::optional<vsync::DeviceFile::SigningPair> pair = device.SigningKey();
  // Without a signing pair nothing could be signed, so callers must check for null.
  if (!pair) return nullptr;
  auto identity = std::make_shared<VaultIdentity>();
  identity->root = root;
  // The index 0 must match the one in UserIn, or the same root would give different users.
  identity->user = vident::DeriveUser(root, vault, 0);
  identity->device = vident::DeviceKey{pair->pub, pair->priv};
  identity->device_id = device.device_id;
  identity->box_pub = device.pub;
  for (const vident::Root& other : others)
    identity->others.push_back(vident::DeriveUser(other, vault, 0));
  return identity;
}

vident::User UserIn(reconcile::Coordinator& vault, const VaultIdentity& identity,
                    const vsync::ScopeID& scope) {
  const vsync::VaultID held_in = vault.records().ScopeVaultOf(scope).vault;
  if (held_in == vault.VaultId()) return identity.user;
  // Only the primary root counts here; `others` is not consulted.
  return vident::DeriveUser(identity.root, held_in, 0);
}

}  // namespace tavry::membership
