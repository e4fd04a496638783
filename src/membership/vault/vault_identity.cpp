#include "membership/vault/vault_identity.h"

namespace tavry::membership {

std::shared_ptr<const VaultIdentity> IdentityIn(const vident::Root& root,
                                                const vsync::VaultID& vault,
                                                const vsync::DeviceFile& device,
                                                std::span<const vident::Root> others) {
  const std::optional<vsync::DeviceFile::SigningPair> pair = device.SigningKey();
  if (!pair) return nullptr;
  auto identity = std::make_shared<VaultIdentity>();
  identity->root = root;
  identity->user = vident::DeriveUser(root, vault, 0);
  identity->device = vident::DeviceKey{pair->pub, pair->priv};
  identity->device_id = device.device_id;
  identity->box_pub = device.pub;
  for (const vident::Root& other : others)
    identity->others.push_back(vident::DeriveUser(other, vault, 0));
  return identity;
}

}  // namespace tavry::membership
