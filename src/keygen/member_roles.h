// Setting a member's role: a signed re-admission of the same member at the new role, in the home
// membership document or in a shared scope's.
//
//   TAVRY_RETURN_IF_ERROR(SetHomeMemberRole(vault, member_or_person_id, base::Role::kWriter));
//   TAVRY_RETURN_IF_ERROR(SetScopeMemberRole(vault, member_id, base::Role::kReader, scope));
//
// Thread safety: any thread while the vault is open; each call is one membership edit.
#ifndef TAVRY_KEYGEN_MEMBER_ROLES_H_
#define TAVRY_KEYGEN_MEMBER_ROLES_H_

#include <string>

#include "base/result.h"
#include "base/role.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::keygen {

// The member `key` names (a member id, or a person id with one active member key) re-admitted at
// `role` by this person's admitting identity, with a fresh certificate and admission time.
// Refusals, with nothing written: the membership's load error, the key-rotation refusals
// (home_admin.h), "%s is not a member of this vault", "you cannot change your own role; another
// owner has to", and "only an owner or an admin of this vault can invite people to it, and not to a
// role above their own" when the new or the present role ranks above the admitter's. The edit's
// error.
base::Result<void> SetHomeMemberRole(reconcile::Coordinator& vault, const std::string& key,
                                     base::Role role);

// SetHomeMemberRole for the vault's home scope; else the shared scope's re-admission
// (sharing/scope_members.h), with its refusals.
base::Result<void> SetScopeMemberRole(reconcile::Coordinator& vault, const std::string& member,
                                      base::Role role, const vsync::ScopeID& scope);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_MEMBER_ROLES_H_
