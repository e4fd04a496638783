// Ending what a share's links let in: one pending invitation, or a whole share, whose folder
// grants end and whose notes are taken out for every reason they were carried for. Only somebody
// who may name people in the share (a current member certified there as admin or above) may do
// either: anybody else gets kMayNotChangeShare, nothing written.
//
//   TAVRY_RETURN_IF_ERROR(CancelShareInvite(vault, scope_hex, link_id));
//   TAVRY_RETURN_IF_ERROR(RevokeShareLink(vault, scope_hex));
//
// Thread safety: any thread; every write is an edit through the registry's one door.
#ifndef TAVRY_SHARING_SHARE_LINKS_H_
#define TAVRY_SHARING_SHARE_LINKS_H_

#include <string>

#include "base/result.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr char kMayNotChangeShare[] =
    "only an owner or an admin of this share can change what it shares";

// Revokes the invitation in the scope's membership document (the home one for the vault id) as
// of now, then drops the link's envelope at the node when it was minted here. Errors: "not a scope
// id: %q", "not a link id: %q", the document's load, no signing key, kMayNotChangeShare, the
// edit's.
base::Result<void> CancelShareInvite(reconcile::Coordinator& vault, const std::string& scope_hex,
                                     const std::string& link);

// Withdraws every live folder grant of the scope, signed by this person, then takes each note
// the scope carries out once per reason that holds (an attachment goes with the notes that embed
// it). Errors: "not a scope id: %q", the document's load, the refusals above, the first edit's
// or withdrawal's; what came before it stays done.
base::Result<void> RevokeShareLink(reconcile::Coordinator& vault, const std::string& scope_hex);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARE_LINKS_H_
