// The shared folder tree of a scope as the sharing device sees it (every registered folder at or
// under a shared folder, with its name, the folders above it and whether it is still part of the
// tree) and each shared folder's ancestry in the sharer's vault.
//
//   SetTreeFolder(doc, folder_hex, "Recipes", {top_hex, kitchen_hex}, now).value();
//   for (const auto& [hex, f] : ScopeTree(doc)) if (f.live) ...
//
// Stored under `tree` / <folder hex> as `name` and `live` (stamped values, "1" or "0") and
// `chain` (a chain value: stamped ids joined with "/", outermost first), and under `folderTree` /
// <folder hex> as `chain` (stamped.h has both forms). Each field follows its latest stamp over
// every concurrent copy; writers stamp one above the kept stamp when it is not below their time,
// so a value forged far into the future is overtaken by the next real edit.
//
// Thread safety: none; a document is used by one caller at a time.
#ifndef TAVRY_NOTEDOC_MANIFEST_FOLDER_TREE_H_
#define TAVRY_NOTEDOC_MANIFEST_FOLDER_TREE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

using FolderChain = std::vector<std::string>;

struct TreeFolder {
  std::string name;
  FolderChain chain;
  bool live = false;
  friend bool operator==(const TreeFolder&, const TreeFolder&) = default;
};

// Folder hex to its entry; a folder with no name recorded is left out.
std::map<std::string, TreeFolder> ScopeTree(const Reader& r);
// Records the folder with its name and chain and marks it live, writing only the fields that
// differ; false when it reads so already.
base::Result<bool> SetTreeFolder(Doc& doc, const std::string& folder, const std::string& name,
                                 const FolderChain& chain, int64_t at);
// Marks a listed, live folder retired; false otherwise.
base::Result<bool> RetireTreeFolder(Doc& doc, const std::string& folder, int64_t at);

// Shared folder hex to the ids above it, outermost first.
std::map<std::string, FolderChain> FolderAncestry(const Reader& r);
// False when the recorded chain is the given one.
base::Result<bool> SetFolderAncestry(Doc& doc, const std::string& folder, const FolderChain& chain,
                                     int64_t at);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_FOLDER_TREE_H_
