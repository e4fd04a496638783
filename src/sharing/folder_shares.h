// Keeping the scopes that share a folder in line with the people its rules let read it: after
// the folder's rules change, every scope this person founded that is granted the folder admits
// the readers it lacks and drops, or re-roles, the members the rules no longer name.
//
//   FolderShares shares(vault);
//   TAVRY_RETURN_IF_ERROR(shares.ReconcileFolderShares("hr"));
//
// Thread safety: any thread; every write is an edit through the registry's one door.
#ifndef TAVRY_SHARING_FOLDER_SHARES_H_
#define TAVRY_SHARING_FOLDER_SHARES_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

class FolderShares {
 public:
  // REQUIRES: `vault` has the person, the home rights, the scope registry, the shared scopes and
  // the scope folders attached, and outlives this value.
  explicit FolderShares(reconcile::Coordinator& vault) : vault_(vault) {}

  // For each scope granted the folder that this person founded, in the scope list's order: the
  // readers at the folder admitted with their roles when any is missing ("admitting this
  // folder's readers to its scope: %w"), then the scope's members brought to the readers and
  // roles (its error unchanged). The home document's error.
  base::Result<void> ReconcileFolderShares(std::string_view path) const;
  // Of the sorted `readers` other than this person's member id in the scope, those with exactly
  // one current home record and no current record in the scope, in their order; nobody when
  // either membership document cannot be read.
  std::vector<std::string> ReadersMissingFrom(const std::vector<std::string>& readers,
                                              const vsync::ScopeID& scope) const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_FOLDER_SHARES_H_
