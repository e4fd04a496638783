// Taking up a share link on the recipient's device: adopting the opened link (its scope's key,
// founder and vault kept here), fetching what the scope holds from the link's rendezvous, and
// redeeming it as a member of the scope; or forgetting a link the recipient declined.
//
//   LinkTakeUp take(vault);
//   TAVRY_RETURN_IF_ERROR(take.AdoptOpenedLink(fragment, body));     // body: OpenLinkFully's
//   TAVRY_RETURN_IF_ERROR(take.FetchLink(body.scope, body.grant.link));
//   TAVRY_ASSIGN_OR_RETURN(auto joined, take.RedeemAdopted("Bea", body.scope, body.grant));
//
// The rendezvous can be written by anybody who holds the link text, so a fetch takes the scope's
// own documents first and then only the notes the scope's membership document carries; each
// chunk still passes the store's checks of its seal and its author. A key held here for the
// scope is never replaced by the one a link brings.
//
// Thread safety: any thread while the vault is open; the scope key file and the link key file are
// each changed under their own lock.
#ifndef TAVRY_SHARELINKS_LINK_TAKEUP_H_
#define TAVRY_SHARELINKS_LINK_TAKEUP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/sharelink/link_body.h"
#include "vsync/sharelink/link_grant.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharelinks {

inline const base::Error ErrStubOnly =
    base::Error::New("this link's envelope has not been fetched; open it fully first");
inline constexpr char kWithdrawn[] = "this invitation was withdrawn";

class LinkTakeUp {
 public:
  // REQUIRES: `vault` has the person, the home rights, the scope registry and the link envelopes
  // attached, and outlives this value.
  explicit LinkTakeUp(reconcile::Coordinator& vault) : vault_(vault) {}

  // Pulls the link's bundle from the vault's node. Errors: envelopes::ErrNoNode; "no remembered
  // secret for link %x"; PullLinkBundle's; envelopes::ErrNothingHeld when nothing landed and the
  // scope as read here carries no notes.
  base::Result<void> FetchLink(const vsync::ScopeID& scope, const vsync::LinkID& link);
  // Two passes over the rendezvous of (`secret`, `link`) at `node` (dialling form): the scope's
  // own documents, then those and the notes its membership document carries after the first
  // pass; each pass followed by a scope refresh and the intake of what landed. Whether any pass
  // landed a note; the dial's, a pull's and the intake's errors.
  base::Result<bool> PullLinkBundle(const std::string& node, const base::Key32& secret,
                                    const vsync::LinkID& link, const vsync::ScopeID& scope);

  // Takes the link into this vault. Errors, in this order: sharing::ErrLinkIsVault; ErrStubOnly;
  // the organisation claim's refusal; AdoptLinkScope's; the link key file's. The scope's vault and
  // founder pin, and a key stored, stay when a later step fails.
  base::Result<void> AdoptOpenedLink(std::string_view fragment, const vsync::LinkBody& body);
  // Stores `key` for the scope at `gen` (0 for a scope held here: its current generation), the
  // current generation the larger of held and given, a 32-byte bucket-admin key only when none is
  // held, the scope's vault and that vault's claim when the entry lacks them; then refreshes. The
  // scope is marked as taken up by this person first. Errors: "this link's key for scope %x does
  // not match the one held here" (nothing written), the key file's.
  base::Result<void> AdoptLinkScope(uint16_t gen, const std::vector<uint8_t>& bucket_admin,
                                    uint16_t bucket_admin_from, const vsync::ScopeID& scope,
                                    const base::Key32& key);

  // Makes this person a member of the scope at the grant's role, with this device: one edit of
  // the scope's membership document. Errors, in this order: no signing key;
  // vsync::ErrLinkExpired past a redeem-by time; kWithdrawn for an invitation the document
  // records as revoked; the edit's. A name that cannot be recorded is only logged. The scope and
  // the link id.
  struct Redeemed {
    vsync::ScopeID scope{};
    vsync::LinkID link{};
  };
  base::Result<Redeemed> RedeemAdopted(const std::string& name, const vsync::ScopeID& scope,
                                       const vsync::LinkGrant& grant);

  // For a scope held here: drops its keys, the link's keys and the names resolved so far. The
  // key files' errors. Nothing for a scope not held.
  base::Result<void> ForgetLink(const vsync::ScopeID& scope, const vsync::LinkID& link);

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharelinks

#endif  // TAVRY_SHARELINKS_LINK_TAKEUP_H_
