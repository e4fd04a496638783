// Taking people and devices out of a shared scope: the removal signed into the scope's
// membership document beside a shared cutoff of every note the scope carries, so that every
// device accepts the removed person's changes up to the same point and refuses the rest; then
// the scope key rotated, so that they cannot read what is written next.
//
//   TAVRY_RETURN_IF_ERROR(RevokeFromScope(vault, member_hex, scope));
//   TAVRY_RETURN_IF_ERROR(RevokeDeviceFromScopes(vault, device));   // after the vault's revocation
//
// Thread safety: any thread while the vault is open; each edit goes through the registry's door.
#ifndef TAVRY_SHARING_SCOPE_REMOVAL_H_
#define TAVRY_SHARING_SCOPE_REMOVAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "notedoc/manifest/safeguards.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr std::string_view kMayNotRemove =
    "only an owner or an admin of this share can remove people from it, and not somebody above "
    "them";

// RevokeManyFromScope with the one member.
base::Result<void> RevokeFromScope(reconcile::Coordinator& vault, const std::string& member,
                                   const vsync::ScopeID& scope);

// Removes `members` (user ids in hex) from the shared scope; nothing for an empty list. The right
// comes first, before anything is pulled, written or rotated: this person must be a current,
// certified admin, maintainer or owner of the scope, rank at least each member removed, and none
// of them may be its founder (else kMayNotRemove; no identity: no signing key). With a node, the
// scope's bucket is pulled first so that the cutoff covers what the node holds (a failed pull
// only means the cutoff is taken from this device's heads). Then one edit records, per member
// in order, their cutoff (once per member, none without a carried note with heads) and their
// removal (none for somebody not listed or already removed); this person is never removed by
// their own hand here. After the edit, changed or not, the scope key is rotated. Errors: the
// above, the edit's (nothing rotated), and "%s no longer accepted as a writer, but the scope key
// could not be rotated, so they can still read what is written next: %w" with the removals kept.
base::Result<void> RevokeManyFromScope(reconcile::Coordinator& vault,
                                       const std::vector<std::string>& members,
                                       const vsync::ScopeID& scope);

// Records the revocation of `device` (its id in this vault) in every shared scope held here,
// wherever a device record carries its signing key there, and rotates each scope that changed;
// nothing when no scope is held, else no identity: no signing key. A scope whose edit fails is
// logged ("[scopes] recording the removal of a device from scope %x: %v", giving "the device
// could not be recorded as removed from scope %x, so it can still read what is written next:
// %w"), one whose rotation fails too ("[scopes] rotating scope %x after removing a device: %v",
// giving "the device is recorded as removed from scope %x, but the key could not be rotated, so
// it can still read what is written next: %w"); the others are still handled, and the error names
// every scope that did not rotate (one error as it is, several one per line).
base::Result<void> RevokeDeviceFromScopes(reconcile::Coordinator& vault,
                                          const vsync::DeviceID& device);

// Pulls every note the scope's bucket at the vault's node lists into the store and places what
// landed. "this device holds no key for scope %x, so it cannot address its bucket", the dial's,
// the pull's and the placing's errors.
base::Result<void> SyncScopeWithNode(reconcile::Coordinator& vault, const vsync::ScopeID& scope);

// For every note the scope carries now whose heads the store knows: its frontier text.
notedoc::Cutoff CutoffMap(reconcile::Coordinator& vault, const vsync::ScopeID& scope);

// How many changes the store holds until what they build on, or a right to them, arrives.
int64_t QuarantinedChanges(reconcile::Coordinator& vault);

// The first placeholder of the error of a removal whose rotation failed: one member's short id
// and " is", or "%d people are".
std::string WhoIsNoLongerAccepted(const std::vector<std::string>& members);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SCOPE_REMOVAL_H_
