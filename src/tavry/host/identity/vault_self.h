// Who this person is in one vault: the member id their identity file derives for it, as the
// vault's home rights read it.
//
//   membership::HomeSelf self = VaultSelf(identity_dir, vault_id);
//   options.attach = [self](...) { membership::HomeRights::AttachTo(vault, seams, self); };
//
// Thread safety: pure but for reading the identity file; any thread.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_VAULT_SELF_H_
#define TAVRY_TAVRY_HOST_IDENTITY_VAULT_SELF_H_

#include <string>

#include "membership/vault/home_rights.h"
#include "vsync/ids/ids.h"

namespace tavry {

// The member id the primary root of "user.json" in `identity_dir` derives in `vault`. A device
// whose identity file is missing, or that cannot open it (logged), is one without an identity:
// an empty id, so that the vault's stand-in keeps answering for it.
membership::HomeSelf VaultSelf(const std::string& identity_dir, const vsync::VaultID& vault);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_VAULT_SELF_H_
