// A note created in a narrowed folder belongs to the folder's scope from its first chunk, and so
// does a note created in a folder shared with this person in a limited copy of their vault.
// Before the note's document is made, the engine asks ClaimForScope: when a held scope beneath
// the vault master stands granted the folder, or the nearest folder above it, or, in a limited
// copy, a granted scope shares the folder (limited_copy.h), the keyring files the note under that
// scope at once and the scope's document records it (reason "created", the scope's
// owner tag, the folder, and the note's key sealed under the scope's key, so that the claim
// still counts on this device once the note is stored). The first commit is then sealed with
// the scope's key: nobody kept out of the folder ever holds a chunk of it they can open.
//
//   seams.creating = [&vault](const vsync::NoteID& note, const std::string& folder) {
//     return CreationClaim(vault).ClaimForScope(note, folder);
//   };
//
// Thread safety: any thread, the engine's lock held or not: the scope's document is committed
// here, the scopes are refreshed on a background task afterwards.
#ifndef TAVRY_SHARING_CREATION_CLAIM_H_
#define TAVRY_SHARING_CREATION_CLAIM_H_

#include <optional>
#include <string>

#include "base/result.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

class CreationClaim {
 public:
  // REQUIRES: `vault` has the home rights, the scope registry and the scope folders attached,
  // and outlives this value.
  explicit CreationClaim(reconcile::Coordinator& vault) : vault_(vault) {}

  // Claims the note, about to be created in `folder` ("" for the vault's root), for the scope
  // ClaimingScopeOf names; nothing without one. ClaimingScopeOf's refusal, or the edit's error
  // with the claim withdrawn: the note is then not created.
  base::Result<void> ClaimForScope(const vsync::NoteID& note, const std::string& folder) const;
  // Claims the note, about to be created in `folder` of `scope`, for that scope as above; the
  // edit's error with the claim withdrawn.
  base::Result<void> ClaimIn(const vsync::NoteID& note, const vsync::ScopeID& scope,
                             const std::string& folder) const;
  // In a limited copy, for a folder its own registry does not know: the granted scope sharing it
  // (LimitedCopy::ClaimingScope, ErrMayNotCreateHere included). Otherwise NarrowedScopeOf.
  base::Result<std::optional<vsync::ScopeID>> ClaimingScopeOf(const std::string& folder) const;
  // The held scope beneath the vault master, whose current key this device holds, with a
  // standing grant of the folder or of the nearest folder above it that such a scope is granted;
  // the smallest id when several are granted that one.
  std::optional<vsync::ScopeID> NarrowedScopeOf(const std::string& folder) const;

 private:
  // The scope document's record of the claim, committed without the refresh.
  base::Result<void> Record(const vsync::Keyring& ring, const vsync::NoteID& note,
                            const vsync::ScopeID& scope, const std::string& folder) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_CREATION_CLAIM_H_
