// Removing a member from the vault: what they may write ends at a shared cutoff (every stored
// note's heads, taken under the key lock right after a round with the home bucket, signed into
// the home membership document), their devices are revoked, and what they can read ends with the
// next home generation, rotated once the removal had a moment to reach their connected devices.
// A rotation that does not land stays owed (removals_owed.h) and is tried again.
//
//   TAVRY_RETURN_IF_ERROR(RemoveHomeMember(vault, member_or_person_id));
//   TAVRY_RETURN_IF_ERROR(RemoveHomeKey(vault, member_id, {.keep_groups = true}));
//
// Needs the vault's home rights (membership/vault/home_rights.h); the rotation needs HomeKeys.
//
// Thread safety: any thread while the vault is open; not under the key lock (it takes it).
#ifndef TAVRY_KEYGEN_MEMBER_REMOVAL_H_
#define TAVRY_KEYGEN_MEMBER_REMOVAL_H_

#include <string>
#include <vector>

#include "base/result.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::keygen {

struct HomeKeyRemoval {
  bool keep_groups = false;  // leave the person's group memberships as they are
};

// `key` when it names an active member; else the one active member whose person is `key`; else
// `key` unchanged.
std::string ResolveMemberKey(const notedoc::MemberMap& members, const std::string& key);

// Each of `notes` whose heads read and are not empty, by note id in hex, at its frontier text.
notedoc::Cutoff CutoffAtHeads(vsync::DocStore& docs, const std::vector<vsync::NoteID>& notes);

// The member `key` names (a member id, or a person id with one active member key) removed at a
// cutoff of every stored note, their devices revoked, in one edit signed by this person's
// admitting identity; then their group memberships retired unless kept, and the home key rotated
// past them in the background. Refusals, with nothing written: no signing key, the membership
// missing, "only an owner or an admin of this vault can rotate its key; ...", "%s is not a member
// of this vault", "you cannot remove yourself; another owner has to", "%s holds a higher role than
// you and cannot be removed by you". The edit's error, with nothing written; the group
// retirement's, with the removal recorded and its rotation owed.
base::Result<void> RemoveHomeKey(reconcile::Coordinator& vault, const std::string& key,
                                 HomeKeyRemoval how);
// RemoveHomeKey with the member's group memberships retired.
base::Result<void> RemoveHomeMember(reconcile::Coordinator& vault, const std::string& key);

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_MEMBER_REMOVAL_H_
