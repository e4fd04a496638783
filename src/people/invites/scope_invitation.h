// Inviting another person's device into a shared scope with a one-time code, over a connection
// between the two devices (a socket, or the node's pairing join): the inviting device hands over
// the scope's keys and records the newcomer as member and device of the scope, names them and
// puts them on the vault's roster; the joining device keeps the keys and takes the scope up.
//
//   // inviting device, e.g. on the connection the node joined
//   TAVRY_RETURN_IF_ERROR(InviteToScope(vault, conn, code, "reader", "Bea", scope));
//   // joining device
//   TAVRY_ASSIGN_OR_RETURN(vsync::ScopeID joined, JoinScope(vault, conn, code));
//
// Only a current, certified member of the scope ranking admin or above invites, and to no role
// above their own; that is checked before any key leaves, and again when the joiner is
// recorded. A code serves one exchange on the inviting device, whatever its outcome, so a
// mistyped code is never tried twice against the same invitation.
//
// Thread safety: any thread while the vault is open; each call blocks its task on the
// connection for at most vsync::kInviteLimit.
#ifndef TAVRY_PEOPLE_INVITES_SCOPE_INVITATION_H_
#define TAVRY_PEOPLE_INVITES_SCOPE_INVITATION_H_

#include <string>
#include <string_view>

#include "base/conn.h"
#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/pairing/scope_invite.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr std::string_view kInviteCodeSpent =
    "this invitation code was used already; make a new one";

// Errors, in the order of the checks: "this device is not in scope %x" (its keys file holds no
// keys of the scope; a scope held only by derivation is not), "%q is not a role" (an empty role
// is "writer"), no signing key, the scope's membership document's load, the rights refusal
// "only an owner or an admin of this vault can invite people to it, and not to a role above
// their own", FounderToHandOn's, kInviteCodeSpent; then those of vsync::InviteAccept; then
// "%s is already in this share" or "%s was removed from this share; an invitation code does not
// bring them back" for a joiner the scope lists, and the admission edit's. Nothing is written
// unless the exchange completed. A label that cannot be recorded is only logged.
base::Result<void> InviteToScope(reconcile::Coordinator& vault, base::NetConn& conn,
                                 std::string_view code, const std::string& role,
                                 const std::string& label, const vsync::ScopeID& scope,
                                 base::Deadline deadline = vsync::InviteDeadline());

// The scope joined. Errors: no signing key; those of vsync::InviteJoin; with the keys file
// unchanged, "scopes.json cannot be read, so scope %x is not joined over it" (the file exists
// and does not read) and "the invitation's key for generation %d of scope %x differs from the
// key held here"; the keys file's write. The first two come before this device answers, so the
// inviter records nobody. Keys already held for the scope are kept beside the granted ones, at
// the larger generation. The scope is marked self-adopted (ScopeRegistry::Adopted) as soon as
// the grant arrived, so that no share notice announces it.
base::Result<vsync::ScopeID> JoinScope(reconcile::Coordinator& vault, base::NetConn& conn,
                                       std::string_view code,
                                       base::Deadline deadline = vsync::InviteDeadline());

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_INVITES_SCOPE_INVITATION_H_
