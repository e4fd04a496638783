#include "tavry/host/identity/vault_self.h"

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "vident/roots.h"

namespace tavry {

membership::HomeSelf VaultSelf(const std::string& identity_dir, const vsync::VaultID& vault) {
  membership::HomeSelf self;
  auto bytes = base::ReadFile(base::JoinPath(identity_dir, "user.json"));
  if (!bytes.ok()) {
    if (!base::Is(bytes.error(), base::ErrNotExist)) {
      base::Logf("[identity] the identity file is not read: {}", bytes.error().Text());
    }
    return self;
  }
  auto root = vident::Parse(*bytes);
  if (!root.ok()) {
    base::Logf("[identity] this vault is opened without an identity: {}", root.error().Text());
    return self;
  }
  self.id = vident::DeriveUser(*root, vault, 0).id.Hex();
  return self;
}

}  // namespace tavry
