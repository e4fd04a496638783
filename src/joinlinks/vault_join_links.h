// Inviting somebody to the whole vault by link: who may invite, making a join link (for a roster
// person or for anybody) whose envelope at the node carries the vault's home key and a grant
// signed by the inviter, and withdrawing an invitation.
//
//   VaultJoinLinks links(vault, person);
//   TAVRY_ASSIGN_OR_RETURN(envelopes::ShareLink link,
//                          links.CreateVaultJoinLink("Bea", password, "writer", 0));
//   TAVRY_RETURN_IF_ERROR(links.CancelVaultInvite(link.id));
//
// The first link of a vault that has had nobody but its owners moves the home key one generation
// on, so that the newcomer never holds a key that opened the owners' earlier history. A creation
// that takes over a second logs "[links] a vault link took %dms: %s" with its stages.
//
// Thread safety: any thread while the vault is open; the key lock is held only around the
// rotation, every write goes through the home membership document's edit door.
#ifndef TAVRY_JOINLINKS_VAULT_JOIN_LINKS_H_
#define TAVRY_JOINLINKS_VAULT_JOIN_LINKS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crdt/doc.h"
#include "envelopes/share_link.h"
#include "reconcile/coordinator/person_context.h"
#include "reconcile/coordinator/stage_timer.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::joinlinks {

inline constexpr std::string_view kMayNotWithdraw =
    "only an owner or an admin of this vault can withdraw its invitations";
inline constexpr std::string_view kStillHoldsKey =
    "this person still holds a key; replace it before inviting them again";
inline constexpr int64_t kDefaultLinkLifeMs = 72LL * 3600 * 1000;

// Whether every member record of the home document, current or removed, is an "owner" and no
// invitation was ever recorded (revoked and expired ones count).
bool HomeHasNoMembersButOwners(const crdt::Reader& doc);

struct JoinLinkOptions {
  // Whose organisation chain is carried to the vault's node before a link is made; null: none.
  std::shared_ptr<reconcile::PersonContext> person;
  // The stage timer's clock; empty: the steady clock.
  reconcile::StageTimer::Clock clock;
};

class VaultJoinLinks {
 public:
  // REQUIRES: `vault` outlives the value; its home rights, home keys and link envelopes are
  // attached.
  explicit VaultJoinLinks(reconcile::Coordinator& vault, JoinLinkOptions options = {});

  // This person holds a current member entry of rank admin or above in a home document with a
  // 32-byte founder, and their chain of certificates verifies from it. False without an identity
  // or a readable document.
  bool MayInviteHere();

  // A join link to the vault at `role` for the roster person `person` ("" for anybody), named
  // `label` ("" for no name) in the vault's profiles, sealed with `password` (may be empty),
  // redeemable until `redeem_by` (Unix ms; 0 or less: 72 hours from now). Errors, in this order:
  // envelopes::ErrNoNode; no signing key; "%q is not a role"; the document's load;
  // membership::kNotAboveOwnRole (not current, below admin, chain not verified, or the role above
  // their own); for a person, "this person is not on this vault's roster" and kStillHoldsKey; "the
  // vault could not be readied for its first member: %w"; the random source's, the grant's and the
  // founder's; "the invitation could not be recorded: %w"; the envelope's. Nothing is undone after
  // the invitation is recorded.
  base::Result<envelopes::ShareLink> CreateVaultJoinLinkFor(const std::string& person,
                                                            const std::string& label,
                                                            std::string_view password,
                                                            const std::string& role,
                                                            int64_t redeem_by);
  base::Result<envelopes::ShareLink> CreateVaultJoinLink(const std::string& label,
                                                         std::string_view password,
                                                         const std::string& role,
                                                         int64_t redeem_by) {
    return CreateVaultJoinLinkFor("", label, password, role, redeem_by);
  }

  // Revokes the invitation `link` (unpadded URL-safe Base64) as of now and drops its envelope.
  // Only somebody who may invite here, or who made the invitation, may: else kMayNotWithdraw,
  // nothing written. An unknown or already revoked link changes nothing. Errors: no signing key,
  // the document's load, the refusal, the edit's.
  base::Result<void> CancelVaultInvite(const std::string& link);

 private:
  base::Result<envelopes::ShareLink> Create(const std::string& person, const std::string& label,
                                            std::string_view password, const std::string& role,
                                            int64_t redeem_by, reconcile::StageTimer& timer);
  base::Result<void> ReadyForFirstMember(reconcile::StageTimer& timer);
  void Label(const std::string& subject, const std::string& label);

  reconcile::Coordinator& vault_;
  JoinLinkOptions options_;
};

}  // namespace tavry::joinlinks

#endif  // TAVRY_JOINLINKS_VAULT_JOIN_LINKS_H_
