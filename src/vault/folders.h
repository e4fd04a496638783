// Folders: the folders of one vault: made and renamed under checked names, and the tree of its
// folders and notes that the sidebar shows.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string rel, vault->folders().CreateFolder("Projects", "Q3"));
//   TAVRY_ASSIGN_OR_RETURN(NodeTree tree, vault->folders().Tree());
//
// Thread safety: any thread; the last tree made from a note list is kept under the folders' own
// lock.
#ifndef TAVRY_VAULT_FOLDERS_H_
#define TAVRY_VAULT_FOLDERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "vault/providers.h"
#include "vault/search_types.h"

namespace tavry::vault {

class Vault;

class Folders {
 public:
  // `vault` owns the folders and outlives them.
  explicit Folders(Vault& vault) : vault_(vault) {}
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  // A new folder in `parent` named for `name` ("New folder" when empty), numbered from 2 when
  // the name is taken; made on disk when the vault keeps files.
  base::Result<std::string> CreateFolder(std::string_view parent, std::string_view name);
  base::Result<std::string> PlanFolderRename(std::string_view rel, std::string_view name) const;
  // PlanFolderRename, then MoveKeepingLinks; the planned path.
  base::Result<std::string> RenameFolder(std::string_view rel, std::string_view name);
  // Folders, then notes, at each level, each naturally sorted. With a note list attached, the
  // tree of its notes and folders, made again only when the engine's list or its folders changed;
  // else read from disk (errors: a folder that cannot be read, or one nested past 256 levels).
  base::Result<NodeTree> Tree() const;
  // Every folder of the note list's tree in byte order; nullopt when `notes` is null.
  std::optional<std::vector<std::string>> FolderPaths(const NoteEntries& notes) const;

 private:
  Vault& vault_;

  // The last tree made from a note list, with the list and the folders it was made from.
  mutable base::Mutex tree_mu_;
  mutable NoteEntries tree_notes_ ABSL_GUARDED_BY(tree_mu_);
  mutable std::vector<std::string> tree_folders_ ABSL_GUARDED_BY(tree_mu_);
  mutable NodeTree tree_ ABSL_GUARDED_BY(tree_mu_);
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_FOLDERS_H_
