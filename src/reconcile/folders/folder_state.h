// The folder registry of an open vault as memory holds it: every folder id of the registry
// document (32 hex digits) with its path, live or deleted, and the lookups by path and by id that
// the engine and the coordinator make. The registry document itself is edited through
// FolderRegistry, which swaps each new map in here with Replace.
//
//   FolderState folders;
//   folders.IdAt("Projects");         // "" when no live folder is there
//   folders.PathOf(id);               // a deleted folder keeps its last path
//
// A folder is live when its entry has no deletion time and a path. Two live entries may share a
// path; lookups by path then give either. Lookups by path scan every entry: a vault has few
// folders beside its notes.
//
// A limited copy of another person's vault also holds grafted folders: the folders shared with
// this person, at paths made on this device, kept beside the registry and never written into its
// document. Lookups of a note's folder (IdAt, PathOf) find them after the registered ones; the
// registry's own views (LiveFolderAt, Knows, Snapshot, Paths, RegisteredUnder) leave them out.
//
// Thread safety: every method takes the state's own lock for its whole run and never calls out.
#ifndef TAVRY_RECONCILE_FOLDERS_FOLDER_STATE_H_
#define TAVRY_RECONCILE_FOLDERS_FOLDER_STATE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "crdt/doc.h"
#include "notedoc/folders.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

using FolderEntry = notedoc::FolderEntry;
using FolderMap = std::map<std::string, FolderEntry>;  // text id -> entry

class FolderState {
 public:
  // Whether the registry document failed to load at the last load.
  bool IsUnread() const;
  // Sets the flag; the value it had.
  bool SetUnread(bool unread);

  // The id of the live folder at `dir`, registered first, then grafted; "" when none.
  std::string IdAt(std::string_view dir) const;
  // The id of the live registered folder at `dir`.
  std::optional<std::string> LiveFolderAt(std::string_view dir) const;
  // The path of the folder with that id, deleted folders included, registered first, then
  // grafted; nothing when the id is not 32 hex digits, unknown, or its path is empty.
  std::optional<std::string> PathOf(std::string_view id) const;
  // Whether the id is known, in any state.
  bool Knows(std::string_view id) const;
  FolderMap Snapshot() const;
  // The paths of every live folder, in no fixed order.
  std::vector<std::string> Paths() const;
  // The ids of the live folders at `path` or below it.
  std::vector<std::string> RegisteredUnder(std::string_view path) const;
  // The ids of the folders above the folder, outermost first (empty for a top-level folder);
  // nothing when the folder has no path or a directory above it has no live folder.
  std::optional<std::vector<std::string>> AncestryOf(std::string_view id) const;

  // Swaps in a new registry, recording in the moved-from map the path each live folder had when
  // the new map gives it another (the earliest one is kept until taken).
  void Replace(FolderMap folders);
  // Hands over the moved-from map (text id -> former path) and leaves it empty.
  std::map<std::string, std::string> TakeMovedFrom();
  // Enters one folder without a registry document: for an engine that keeps its folders itself.
  void Enter(const std::string& id, FolderEntry entry);
  // Replaces the grafted folders; whether anything changed (another number of entries, or an
  // entry whose path or times differ).
  bool Graft(FolderMap grafted);
  FolderMap Grafted() const;
  // Re-paths the live folder at `from` and every live folder under it to lie under `to`, keeping
  // their ids, until the registry's next map is swapped in.
  void MoveTree(std::string_view from, std::string_view to);

 private:
  // In the registry alone.
  const FolderEntry* LiveAtLocked(std::string_view dir, std::string* id) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  mutable base::Mutex mu_;
  FolderMap folders_ ABSL_GUARDED_BY(mu_);
  FolderMap grafted_ ABSL_GUARDED_BY(mu_);
  std::map<std::string, std::string> moved_ ABSL_GUARDED_BY(mu_);
  bool unread_ ABSL_GUARDED_BY(mu_) = false;
};

// Whether `entry` is a live folder.
bool IsLive(const FolderEntry& entry);

// The id a directory path gets: SHA-256 of the vault id, a zero byte and the path, its first 16
// bytes in hex.
std::string FolderIDFor(std::string_view path, const vsync::VaultID& vault);
// Whether the text is a folder id: hex digits of either case decoding to 16 bytes.
bool IsFolderID(std::string_view text);

// Whether `path` is `dir` or lies below it.
bool IsAtOrUnder(std::string_view path, std::string_view dir);

// Whether `dir` is the vault's root ("", "." or "/"), which has no folder id.
bool IsRootDir(std::string_view dir);
// The directory a note path lies in, "" for the root.
std::string ParentDir(std::string_view path);

// The directories above `path` that have no live folder in `state`, outermost first; never the
// root.
std::vector<std::string> UnregisteredDirs(const FolderState& state, std::string_view path);

// The note's path as its document records it: its folder's path and its file name; at the root
// when the folder is not known. "" when the document records no file name.
std::string NotePathIn(const FolderState& folders, const crdt::Doc& doc);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_FOLDERS_FOLDER_STATE_H_
