// Removing one member key from the vault: the removal recorded in the home membership document,
// signed by this person's admitting identity, the member's group memberships ended unless kept,
// and the home key rotated past them on a background task of the vault, under the key lock.
//
//   TAVRY_RETURN_IF_ERROR(RemoveHomeKey(vault, member_id, {.keep_groups = true}));
//
// No shared cutoff is taken here yet: what the member wrote stays as it arrived.
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_MEMBERSHIP_PEOPLE_HOME_KEY_REMOVAL_H_
#define TAVRY_MEMBERSHIP_PEOPLE_HOME_KEY_REMOVAL_H_

#include <string>

#include "base/result.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::membership {

struct HomeKeyRemoval {
  bool keep_groups = false;  // leave the person's group memberships as they are
};

// Errors, with nothing written: "%s is not a member of this vault", "you cannot remove yourself;
// another owner has to", "%s holds a higher role than you and cannot be removed by you", the
// signing-key and key-rotation refusals (keygen/home_admin.h); the edit's errors.
base::Result<void> RemoveHomeKey(reconcile::Coordinator& vault, const std::string& member,
                                 HomeKeyRemoval how);

}  // namespace tavry::membership

#endif  // TAVRY_MEMBERSHIP_PEOPLE_HOME_KEY_REMOVAL_H_
