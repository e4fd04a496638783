// Where the folders shared with this person out of another person's vault stand in a limited
// copy of it: each live folder of a scope's shared-folder tree gets the path of the names of the
// live folders above it and its own, every name kept to one plain element of this vault, and two
// folders that derive one path are told apart by a number.
//
//   LiveFolders live = LiveTreeFolders(*manifest);
//   std::set<std::string> used;
//   std::string path = FreePath(LimitedPathOf(id, live), used);   // "Plans", then "Plans (2)"
//
// Thread safety: pure functions over what the caller hands in.
#ifndef TAVRY_SHARING_LIMITED_PATHS_H_
#define TAVRY_SHARING_LIMITED_PATHS_H_

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "notedoc/manifest/folder_tree.h"

namespace tavry::sharing {

// Folder hex to its entry, live entries only.
using LiveFolders = std::map<std::string, notedoc::TreeFolder>;

// The live entries of a scope's shared-folder tree.
LiveFolders LiveTreeFolders(const notedoc::Reader& manifest);

// A shared folder's name as one element of a path here: the name itself, or the short form of
// the folder's id when the name is empty, ".", "..", starts with "." or holds "/", "\" or NUL, so
// that nobody's folder name climbs out of the vault or writes into its hidden folders.
std::string ConfinedName(std::string_view name, std::string_view id);

// The vault-relative path of the live folder `id`: the names of the live folders of its chain,
// outermost first (a chain folder that is not live is left out), then its own, each confined;
// "" when `id` is not live.
std::string LimitedPathOf(std::string_view id, const LiveFolders& live);

// Whether every folder above `id` in its chain is live.
bool ChainIsLive(std::string_view id, const LiveFolders& live);

// The first of `path`, "path (2)", "path (3)"... not in `used`, recorded there; the numbered
// variants keep the folders above ("Docs/Plans (2)"). The empty path is returned unrecorded.
std::string FreePath(const std::string& path, std::set<std::string>& used);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_LIMITED_PATHS_H_
