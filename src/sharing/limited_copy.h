// A limited copy: a vault folder on this device holding only what other people shared with this
// person out of one vault of theirs, through share links granting scopes of it. Its key ring is
// marked limited to that vault; the granted scopes are the held scopes other than its own. Here
// the shared folders are grafted beside the copy's own folders, this person's role is the highest
// role they hold as an active member of a granted scope, and the copy is read-only while that
// role is "reader", "commenter" or none (a commenter may still comment).
//
//   LimitedCopy copy(vault);
//   if (copy.IsLimited() && copy.ReadOnly()) ...
//   copy.GraftLimitedFolders();   // at open and at every scope refresh
//   copy.RefreshReadOnly();
//
// A full copy of a vault is never read-only, may always comment, holds no granted scopes and may
// use any daily-notes folder. Nothing is kept between calls: each reads the current key ring and
// the granted scopes' membership documents as the store holds them now; a document that does not
// load is passed over.
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_SHARING_LIMITED_COPY_H_
#define TAVRY_SHARING_LIMITED_COPY_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "membership/vault/home_rights.h"
#include "reconcile/folders/folder_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline const base::Error ErrMayNotCreateHere =
    base::Error::New("this device may not create notes in this folder");

class LimitedCopy {
 public:
  // REQUIRES: `vault` outlives the value.
  explicit LimitedCopy(reconcile::Coordinator& vault) : vault_(vault) {}

  // The vault whose scopes this copy holds; nothing for a full copy.
  std::optional<vsync::VaultID> Limited() const;
  bool IsLimited() const { return Limited().has_value(); }
  // Whether the key ring holds the scope (in any copy).
  bool HoldsScope(const vsync::ScopeID& scope) const;
  // The held scopes other than this vault's own and its master, in ascending order; none in a
  // full copy.
  std::vector<vsync::ScopeID> GrantedScopes() const;

  // The live shared folders of the granted scopes at their paths here, by folder id: the scope
  // met first (smaller id), then the smaller folder id, keeps a path two folders derive.
  reconcile::FolderMap LimitedFolders() const;
  // Their paths, sorted.
  std::vector<std::string> LimitedFolderPaths() const;
  // Puts LimitedFolders into the vault's folders (notes move to the paths they now derive);
  // nothing in a full copy.
  void GraftLimitedFolders() const;

  // The highest role this person holds as an active member of a granted scope; "" when none.
  std::string LimitedRole() const;
  // The limited role and whether the copy is read-only, as the role queries ask them.
  membership::LimitedStanding Standing() const;
  bool ReadOnly() const { return Standing().read_only; }
  bool MayComment() const;
  // Tells the vault whether it refuses note and comment writes; nothing in a full copy.
  void RefreshReadOnly() const;

  // Whether the daily-notes folder at `path` can be used: always in a full copy; here only when
  // it is the path a live shared folder whose chain is live derives (before any number was added
  // to tell two apart).
  bool DailyNotesFolderHeld(std::string_view path) const;

  // The granted scope a note created in the shared folder `folder` belongs to: the first whose
  // tree holds the folder live; nothing when none does. ErrMayNotCreateHere when this person is
  // no active member of that scope, or only a reader or commenter there.
  base::Result<std::optional<vsync::ScopeID>> ClaimingScope(const std::string& folder) const;

 private:
  struct Granted {
    vsync::ScopeID scope;
    std::shared_ptr<const crdt::Doc> manifest;
  };
  // The granted scopes whose membership documents load, in order.
  std::vector<Granted> GrantedManifests() const;
  // This person's role in the scope's document when an active member; "" otherwise.
  std::string ActiveRoleIn(const Granted& granted) const;

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_LIMITED_COPY_H_
