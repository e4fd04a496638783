// Changing who is in a shared scope as one of its managers: a member's role, re-admitted with a
// fresh certificate by this person (removals are scope_removal.h's).
//
//   TAVRY_RETURN_IF_ERROR(SetScopeMemberRole(vault, member_id, base::Role::kReader, scope));
//
// Only a current, certified member ranking admin or above, and at least as high as the roles in
// question, may do it.
//
// Thread safety: any thread; each call is one edit through the registry's door.
#ifndef TAVRY_SHARING_SCOPE_MEMBERS_H_
#define TAVRY_SHARING_SCOPE_MEMBERS_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "base/role.h"
#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

// A member id as error texts show it: its first four characters, a blank and the next four
// ("3f2a 9c01"); an id shorter than eight characters whole.
std::string ShortMemberID(const std::string& id);

// The rank of `member` in the scope whose membership document is `doc`: 0 unless their record is
// current and certified from the founder this device pinned (or the document's own).
int CertifiedRank(reconcile::Coordinator& vault, const crdt::Doc& doc, const std::string& member,
                  const vsync::ScopeID& scope);

// The naming right in the scope whose membership document is `doc`: nothing when this person is
// a current member certified there ranking admin or above; else no signing key or "only an
// owner or an admin of this vault can invite people to it, and not to a role above their own".
base::Result<void> MayNameIn(reconcile::Coordinator& vault, const crdt::Doc& doc,
                             const vsync::ScopeID& scope);

// Errors: no signing key, "only an owner or an admin of this vault can
// invite people to it, and not to a role above their own", "%s is not in this share", "you
// cannot change your own role; another administrator has to", the edit's. Shared scopes only.
base::Result<void> SetScopeMemberRole(reconcile::Coordinator& vault, const std::string& member,
                                      base::Role role, const vsync::ScopeID& scope);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SCOPE_MEMBERS_H_
