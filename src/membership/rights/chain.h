// Folder chains: the folders from the top-level folder down to one folder, as the folder
// registry (and, in a limited replica, its grafted folders) records them.
//
//   Chain c = FolderChain(registry, grafted, folder_hex);
//   if (c.broken) ...;   // a folder above is missing or deleted: rights there are undecided
//
// A broken chain is told apart from an empty one: a note at the root has no chain, while a note
// whose folder cannot be placed must not be judged as if it lay at the root.
#ifndef TAVRY_MEMBERSHIP_RIGHTS_CHAIN_H_
#define TAVRY_MEMBERSHIP_RIGHTS_CHAIN_H_

#include <string_view>
#include <vector>

#include "membership/rights/rights.h"
#include "reconcile/folders/folder_state.h"

namespace tavry::membership::rights {

using reconcile::FolderEntry;
using reconcile::FolderMap;

struct Chain {
  std::vector<FolderStep> steps;  // the top-level folder first
  bool broken = false;            // the folder or one above it could not be placed
};

// The chain of the folder with that id (either case of hex). Broken for an id that is not
// 16 bytes of hex, a folder not live in `registry` nor `grafted`, or a directory above it with
// no live folder.
Chain FolderChain(const FolderMap& registry, const FolderMap& grafted, std::string_view hex);

// The chain of the live folder at `path`; a path without one takes its nearest ancestor that has
// one, so a new subfolder stays under the rules of the folders above it. Empty for the root.
Chain ChainAt(const FolderMap& registry, const FolderMap& grafted, std::string_view path);

}  // namespace tavry::membership::rights

#endif  // TAVRY_MEMBERSHIP_RIGHTS_CHAIN_H_
