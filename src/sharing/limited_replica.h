// Making a limited copy: when a share link is accepted as a share into a new folder, the folder
// gets a key ring of its own (its own vault id, master key and device keys) marked as limited to
// the vault the link's scope belongs to. Adopting the link's scope, fetching the shared notes and
// redeeming the link come after, once the folder is opened as a vault.
//
//   TAVRY_RETURN_IF_ERROR(PrepareLimitedReplica(folder, body));
//
// Thread safety: any thread; two calls for one folder must not overlap.
#ifndef TAVRY_SHARING_LIMITED_REPLICA_H_
#define TAVRY_SHARING_LIMITED_REPLICA_H_

#include <string>

#include "base/error.h"
#include "base/result.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::sharing {

inline const base::Error ErrLinkIsVault =
    base::Error::New("this link invites you to a vault; open it as one");

// Writes a new limited copy's key files into `folder`, which the caller made, for the vault
// `body.vault_id`; nothing else of the body is used. Errors, in this order and with nothing
// written: ErrLinkIsVault for a whole-vault link; vsync::ErrLinkExpired when its grant's
// redeem-by time is set and past; creating "<folder>/.tavry" (0755, with its parents); "%s already
// holds a vault" when the folder holds key files or a document store; then the key ring's and the
// writes' errors, the ".tavry" directory left in place.
base::Result<void> PrepareLimitedReplica(const std::string& folder, const vsync::LinkBody& body);

// The hidden folder "<folder>/.tavry", made (0755, with its parents) for a new copy's key files.
// "%s already holds a vault" when the folder holds key files or a document store.
base::Result<std::string> ClaimReplicaFolder(const std::string& folder);
// Whether the link's grant names a redeem-by time that is past.
bool LinkExpired(const vsync::LinkBody& body);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_LIMITED_REPLICA_H_
