/*
 * Combines the roots of the identity file with the vault's device file into the person's identity
 * there. The roots come first, and without them the device file is not read. Callers get no error:
 * a step that fails leaves the HomeSelf as it was constructed, at most with a log line.
 */
#include "tavry/host/identity/vault_self.h"

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "reconcile/vaultdir/key_files.h"
#include "vident/roots.h"

namespace tavry {
namespace {

std::optional<vident::Roots> RootsIn(const std::string& identity_dir) {
  auto bytes = base::ReadFile(base::JoinPath(identity_dir, "user.json"));
  if (!bytes.ok()) {
    if (!base::Is(bytes.error(), base::ErrNotExist)) {
      base::Logf("[identity] the identity file is not read: {}", bytes.error().Text());
    }
    return std::nullopt;
  }
  auto parsed = vident::ParseRoots(*bytes);
  if (!parsed.ok()) {
    base::Logf("[identity] this vault is opened without an identity: {}", parsed.error().Text());
    return std::nullopt;
  }
  // Lets VaultSelf ask for the primary root without checking that there is one.
  if (parsed->roots.empty()) return std::nullopt;
  return parsed->roots;
}

}  // namespace

membership::HomeSelf VaultSelf(const std::string& identity_dir, const vsync::VaultID& vault,
                               const std::string& hidden_dir) {
  membership::HomeSelf self;
  const std::optional<vident::Roots> roots = RootsIn(identity_dir);
  if (!roots) return self;
  auto device = reconcile::ReadDeviceFile(hidden_dir);
  // Stays null both when the device file fails to read and when IdentityIn yields nothing, so one
  // check covers both.
  std::shared_ptr<const membership::VaultIdentity> identity;
  if (device.ok()) {
    identity = membership::IdentityIn(roots->Primary(), vault, *device, roots->Others());
  }
  if (identity == nullptr) {
    base::Log(
        "[identity] this vault is opened without an identity: this device's key file could not "
        "be read, so it has no signing key");
    return self;
  }
  // The id must be taken before the move below, which leaves `identity` null.
  self.id = identity->user.id.Hex();
  self.identity = std::move(identity);
  return self;
}

}  // namespace tavry
