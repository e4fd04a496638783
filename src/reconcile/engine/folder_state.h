// The folder registry as the engine sees it: registered folders by id (32 hex digits) and by
// directory path. This in-memory form stands in for the registry document until the folder
// registry lands; the engine registers directories it meets here on its own.
//
// Thread safety: every method takes the state's own lock.
#ifndef TAVRY_RECONCILE_ENGINE_FOLDER_STATE_H_
#define TAVRY_RECONCILE_ENGINE_FOLDER_STATE_H_

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct FolderEntry {
  std::string path;
  int64_t deleted_at = 0;  // Unix ms; 0 while live
  int64_t created_at = 0;  // Unix ms
};

class FolderState {
 public:
  // The id of the live folder at `dir`; "" when none.
  std::string IdAt(std::string_view dir) const;
  std::optional<std::string> PathOf(std::string_view id) const;
  void Enter(const std::string& id, FolderEntry entry);
  // Re-paths the live folder at `from` and every live folder under it to lie under `to`, keeping
  // their ids.
  void MoveTree(std::string_view from, std::string_view to);
  std::map<std::string, FolderEntry> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, FolderEntry> folders_;  // guarded by mu_
};

// The id a directory path gets: SHA-256 of the vault id, a zero byte and the path, its first 16
// bytes in hex.
std::string FolderIDFor(std::string_view path, const vsync::VaultID& vault);

// Whether `dir` is the vault's root ("", "." or "/"), which has no folder id.
bool IsRootDir(std::string_view dir);

// The directories above `path` that have no live folder in `state`, outermost first; never the
// root.
std::vector<std::string> UnregisteredDirs(const FolderState& state, std::string_view path);

// The note's path as its document records it: its folder's path and its file name; at the root
// when the folder is not known. "" when the document records no file name.
std::string NotePathIn(const FolderState& folders, const crdt::Doc& doc);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_FOLDER_STATE_H_
