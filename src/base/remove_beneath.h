// Removals below a folder (a vault) that follow no link, for what a whole folder tree or a chain
// of emptied folders asks: the single-entry operations are in base/beneath_fs.h. Every folder on
// the way is reached through OpenBeneath, so a folder swapped for a link, by a sync tool or
// another user, leads the removal nowhere outside `root`.
//
//   TAVRY_RETURN_IF_ERROR(base::RemoveTreeBeneath(root, ".tavry/trash/Projects"));
//   base::PruneEmptyBeneath(root, ".tavry/trash/Projects/2024", ".tavry/trash");
//
// `root` is the caller's own folder: links in it are followed. Errors are OsErrors (ELOOP for a
// link on the way, EXDEV for `..` or an absolute path), so base::IsLinkRefusal tells them apart.
// Thread safety: plain system calls; any thread.
#ifndef TAVRY_BASE_REMOVE_BENEATH_H_
#define TAVRY_BASE_REMOVE_BENEATH_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::base {

// Removes the entry `rel` and, for a folder, everything in it. A link inside the tree, or at
// `rel` itself, is removed as an entry and never followed; one that is already gone is no
// error.
Result<void> RemoveTreeBeneath(const std::string& root, std::string_view rel);

// Removes the folder `rel` and then its parents while they are empty and lie strictly below
// `stop` (a folder path relative to `root` too, "" for `root` itself). Stops quietly at the
// first folder that is not empty, is not a folder (a link included) or cannot be reached.
void PruneEmptyBeneath(const std::string& root, std::string_view rel, std::string_view stop);

}  // namespace tavry::base

#endif  // TAVRY_BASE_REMOVE_BENEATH_H_
