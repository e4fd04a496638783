// Who this person is in one vault: the user the primary root of their identity file derives for
// it, those its other roots derive, and this device's signing keys there, as the vault's home
// rights read them.
//
//   membership::HomeSelf self = VaultSelf(identity_dir, vault.VaultId(), vault.Root() + "/.tavry");
//   options.attach = [self](...) { membership::HomeRights::AttachTo(vault, seams, self); };
//
// Thread safety: pure but for reading the identity file and the device file; any thread.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_VAULT_SELF_H_
#define TAVRY_TAVRY_HOST_IDENTITY_VAULT_SELF_H_

#include <string>

#include "membership/vault/home_rights.h"
#include "vsync/ids/ids.h"

namespace tavry {

// This person in `vault`: the roots of "user.json" in `identity_dir` and the signing pair
// of "device.json" in the vault's hidden folder `hidden_dir`. A device whose identity file is
// missing, that cannot open it or whose device file holds no signing pair (logged) is one
// without an identity: no id and no identity, so that the vault's stand-in keeps answering and
// signing for it.
membership::HomeSelf VaultSelf(const std::string& identity_dir, const vsync::VaultID& vault,
                               const std::string& hidden_dir);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_VAULT_SELF_H_
