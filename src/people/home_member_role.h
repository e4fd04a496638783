// Changing one member key's role in the vault: the member's record admitted again at the new
// role, certified by this person's admitting identity, so that the role counts as any admission
// does.
//
//   TAVRY_RETURN_IF_ERROR(SetHomeMemberRole(vault, member_id, "writer"));
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_PEOPLE_HOME_MEMBER_ROLE_H_
#define TAVRY_PEOPLE_HOME_MEMBER_ROLE_H_

#include <string>

#include "base/result.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

inline constexpr char kNotOwnRole[] = "you cannot change your own role; another owner has to";

// Errors, with nothing written: "%q is not a role", the signing-key and key-rotation refusals
// (keygen/home_admin.h), "%s is not a member of this vault", kNotOwnRole, kAdmitRefused for a
// role or a member ranked above this person's own; the edit's errors.
base::Result<void> SetHomeMemberRole(reconcile::Coordinator& vault, const std::string& member,
                                     const std::string& role);

}  // namespace tavry::membership

#endif  // TAVRY_PEOPLE_HOME_MEMBER_ROLE_H_
