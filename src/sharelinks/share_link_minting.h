// Making share links: a link to one note or one folder that lets whoever opens it (with its
// password) take up the scope carrying it, fetch what the scope holds from the link's rendezvous
// at the vault's node and become a member at the link's role.
//
//   ShareLinkMinting mint(vault);
//   TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
//                          mint.CreateFolderShareLink("Projects", "Bea", "pw", "writer", 0));
//   TAVRY_RETURN_IF_ERROR(mint.CancelShareInvite(link.scope, link.id));
//
// A link goes into a scope this person founded that carries the note or holds the folder, else
// into a new scope named after it. The invitation is recorded in the scope's membership document,
// the full link body sealed at the node under a key only the link text holds, and the scope's
// notes and own documents pushed, still sealed, to the link's rendezvous. Nothing is undone when a
// later step fails: a recorded invitation lapses at its redeem-by time, an envelope at the node
// at the same time.
//
// Only somebody whose role at the note or folder writes may mint a writer link, and only somebody
// certified as admin or above in the scope, at no lower role than the link's, may mint into it:
// anybody else's link would admit nobody, or admit outsiders above their inviter.
//
// Thread safety: any thread while the vault is open; every membership write is an edit through
// the scope registry's one door, and each bucket connection belongs to the call that dialled it.
#ifndef TAVRY_SHARELINKS_SHARE_LINK_MINTING_H_
#define TAVRY_SHARELINKS_SHARE_LINK_MINTING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/role.h"
#include "envelopes/share_link.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharelinks {

inline constexpr char kMayNotShareForWriting[] =
    "only somebody who may write this can share it for writing";
inline constexpr int64_t kLinkLifeMs = 72LL * 3600 * 1000;

class ShareLinkMinting {
 public:
  // REQUIRES: `vault` has the person, the home rights, the scope registry, the shared scopes,
  // the scope folders and the link envelopes attached, and outlives this value.
  explicit ShareLinkMinting(reconcile::Coordinator& vault) : vault_(vault) {}

  // A link to the note. Errors first: "no such note %x" (not in the index), kMayNotShareForWriting
  // for a writer link without a writing role at the note; then MintLinkInto's for the smallest
  // scope this person founded that carries the note, else MintLink's for a new scope named after
  // its title ("Untitled" for none) into which the note goes for the reason "direct".
  base::Result<envelopes::ShareLink> CreateShareLink(const std::string& label,
                                                     std::string_view password, base::Role role,
                                                     int64_t redeem_by, const vsync::NoteID& note);
  // A link to the live folder at `path`: "no such folder in this vault", kMayNotShareForWriting;
  // then as CreateShareLink, the new scope named after the folder's last path part and granted
  // the folder.
  base::Result<envelopes::ShareLink> CreateFolderShareLink(const std::string& path,
                                                           const std::string& label,
                                                           std::string_view password,
                                                           base::Role role, int64_t redeem_by);

  // Founds a scope named `scope_name` under the home scope, lets `fill` carry into it what the
  // link shares and mints into it. envelopes::ErrNoNode and the no-signing-key refusal before
  // anything is founded; the founding's, `fill`'s and MintLinkInto's errors, with the scope and
  // what was carried left in place.
  using Fill = std::function<base::Result<void>(const vsync::ScopeID&)>;
  base::Result<envelopes::ShareLink> MintLink(const std::string& scope_name,
                                              const std::string& label, std::string_view password,
                                              base::Role role, int64_t redeem_by, const Fill& fill);
  // A link into the scope at "writer" when `role` is Role::kWriter, else "reader", redeemable
  // until `redeem_by` (0 or less: 72 hours from now). Errors, in this order: ErrNoNode; no
  // signing key; "scope %x has no key here"; membership::kNotAboveOwnRole when this person is
  // not certified in the scope as admin or above and at least the role; the founder's
  // (FounderToHandOn); "the link could not be recorded: %w"; the envelope's; "the link was made
  // but its contents could not be published: %w". A label that cannot be given is only logged.
  base::Result<envelopes::ShareLink> MintLinkInto(const std::string& label,
                                                  std::string_view password, base::Role role,
                                                  int64_t redeem_by, const vsync::ScopeID& scope);

  // Pushes every stored chunk of the scope's carried notes and of its four own documents to the
  // link's rendezvous, each request asking the node to keep them until the link's redeem-by
  // time. Errors: ErrNoNode; "not a scope id: %q"; "not a link id: %q"; "link %s carries no
  // readable fragment, so there is nowhere to publish it"; the dial's and the push's.
  base::Result<void> PublishLink(const envelopes::ShareLink& link);

  // Withdraws a pending invitation: the whole-vault one (joinlinks::CancelVaultInvite) when
  // `scope_hex` is this vault's id, else sharing::CancelShareInvite. Their errors.
  base::Result<void> CancelShareInvite(const std::string& scope_hex, const std::string& link);

 private:
  // The scope to mint into among `candidates` (this person's founded one of smallest id), else
  // a new one named `name` that `fill` fills.
  base::Result<envelopes::ShareLink> MintAmong(const std::vector<vsync::ScopeID>& candidates,
                                               const std::string& name, const std::string& label,
                                               std::string_view password, base::Role role,
                                               int64_t redeem_by, const Fill& fill);

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharelinks

#endif  // TAVRY_SHARELINKS_SHARE_LINK_MINTING_H_
