// Making a member copy of a whole vault from a vault join link: an empty folder the caller made
// gets a key ring of a new device of the link's vault (without the vault master key), the link's
// founder pinned, the home key the link carries and, in ".tavry/admission.json", the grant that
// admits this person at the copy's first open.
//
//   TAVRY_RETURN_IF_ERROR(PrepareVaultReplica(folder, "Bea", body, person));
//
// Thread safety: any thread; no runtime may have the folder open, and two calls for one folder
// must not overlap.
#ifndef TAVRY_JOINLINKS_VAULT_REPLICA_H_
#define TAVRY_JOINLINKS_VAULT_REPLICA_H_

#include <string>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/coordinator/person_context.h"
#include "vsync/sharelink/link_body.h"

namespace tavry::joinlinks {

inline const base::Error ErrLinkIsScope =
    base::Error::New("this link admits to a shared folder, not to a vault");

// Errors, in this order: ErrLinkIsScope; vsync::ErrLinkExpired when the grant's redeem-by time is
// set and past; the hidden folder's creation; "%s already holds a vault" (nothing written); the
// key ring's; the organisation claim's refusal (orgs::AdmitRealmClaim, asked at the nodes
// orgs::ChainNodes names for `person`, which may be null); then the key files', the founder
// pin's, the scope keys' and the admission's writes, what was written before staying.
base::Result<void> PrepareVaultReplica(const std::string& folder, const std::string& self_name,
                                       const vsync::LinkBody& body,
                                       reconcile::PersonContext* person = nullptr);

}  // namespace tavry::joinlinks

#endif  // TAVRY_JOINLINKS_VAULT_REPLICA_H_
