#include "tavry/host/identity/vault_self.h"

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "reconcile/vaultdir/key_files.h"
#include "vident/roots.h"

namespace tavry {
namespace {

std::optional<vident::Root> PrimaryRoot(const std::string& identity_dir) {
  auto bytes = base::ReadFile(base::JoinPath(identity_dir, "user.json"));
  if (!bytes.ok()) {
    if (!base::Is(bytes.error(), base::ErrNotExist)) {
      base::Logf("[identity] the identity file is not read: {}", bytes.error().Text());
    }
    return std::nullopt;
  }
  auto root = vident::Parse(*bytes);
  if (!root.ok()) {
    base::Logf("[identity] this vault is opened without an identity: {}", root.error().Text());
    return std::nullopt;
  }
  return *root;
}

}  // namespace

membership::HomeSelf VaultSelf(const std::string& identity_dir, const vsync::VaultID& vault,
                               const std::string& hidden_dir) {
  membership::HomeSelf self;
  const std::optional<vident::Root> root = PrimaryRoot(identity_dir);
  if (!root) return self;
  auto device = reconcile::ReadDeviceFile(hidden_dir);
  std::shared_ptr<const membership::VaultIdentity> identity;
  if (device.ok()) identity = membership::IdentityIn(*root, vault, *device);
  if (identity == nullptr) {
    base::Log(
        "[identity] this vault is opened without an identity: this device's key file could not "
        "be read, so it has no signing key");
    return self;
  }
  self.id = identity->user.id.Hex();
  self.identity = std::move(identity);
  return self;
}

}  // namespace tavry
