// The vault's folders: the folder registry and its history, the directories that follow it on
// disk and the registry that follows the directories, the folder pass that moves every note to
// the path its document derives, and the audit of notes placed by anything but a folder id and a
// bare name.
//
//   vault.folders().FolderCreated("Projects/2026");
//   for (const std::string& path : vault.folders().LiveFolders()) ...
//
// Thread safety: any thread while the vault is open; the directory events are kept under their
// own leaf lock, and the folder pass runs on the settle's or a background handler's task.
#ifndef TAVRY_RECONCILE_COORDINATOR_FILES_FOLDER_TREE_H_
#define TAVRY_RECONCILE_COORDINATOR_FILES_FOLDER_TREE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/vault_check.h"
#include "reconcile/folders/folder_state.h"
#include "reconcile/folders/history.h"
#include "reconcile/notestate/note_record.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Coordinator;
struct VaultContext;

// How the record leaves its note unplaced, in the interface language: "records no folder",
// "records the folders above it in its name", or "" for a placed note.
std::string UnplacedShape(const NoteRecord& rec);

class FolderTree {
 public:
  // TODO(split): `vault` gives the refreshed note records, the link rewrites (edits(), made
  // after this facet), the staged removals and the settle's re-placing, which are the core's.
  // `dir_quiet` is how long after the last directory event a burst of them is settled. `cx` and
  // `vault` outlive the facet.
  FolderTree(VaultContext& cx, Coordinator& vault, std::chrono::milliseconds dir_quiet)
      : cx_(cx), vault_(vault), dir_quiet_(dir_quiet) {}
  FolderTree(const FolderTree&) = delete;
  FolderTree& operator=(const FolderTree&) = delete;

  // ---- The registry ----
  // Registers a folder the vault has just made ("folder.create" in its history).
  base::Result<void> FolderCreated(const std::string& path);
  // A folder and everything in it moved from `from` to `to` on disk; the registry follows.
  base::Result<void> FolderMovedInRegistry(const std::string& from, const std::string& to);
  // After the engine moved `from` to `to`: when folders moved, the registry records the move.
  base::Result<void> FolderFollowsMove(const std::string& from, const std::string& to);
  // A folder went to the trash: it and the folders below are marked deleted.
  base::Result<void> FolderTrashed(const std::string& path);
  // What happened in the folder at `path` ("" for every folder), newest first.
  base::Result<std::vector<FolderEvent>> FolderHistoryOf(const std::string& path);
  // The paths of the registered live folders, in no fixed order.
  std::vector<std::string> LiveFolders() const;
  // The id of the live folder at the path, registered or else grafted, or "".
  std::string FolderIDAt(std::string_view path) const;
  // A copy of the folder registry, deleted folders included: rights walk folder chains over it.
  FolderMap FolderSnapshot() const;
  // A limited copy's grafted folders (folder_state.h) replaced by `grafted`; when that changed
  // anything, every indexed note moves to the path its record and folder now derive.
  void GraftFolders(FolderMap grafted);
  FolderMap GraftedFolders() const;
  // Reads the folder registry's document again (after changes to it arrived) and runs the folder
  // pass over what moved.
  void LoadFolders();
  // A directory the watcher reported changed or removed: a registered folder's directory gone, or
  // a directory no folder names, is held for the settle 600 ms after the burst's last event.
  // Whether it was held.
  bool NoteDirEvent(const std::string& path, bool removed);

  // ---- The placement audit (placement.cpp) ----
  // Appends an "unplaced-note" finding, sorted by note id, for every note whose record has no
  // folder or a name with folders in it, when the note is indexed or deleted.
  void AuditPlacement(VaultReport& report);
  // Places each note by a folder id and a bare name (see UnplacedShape), then moves the indexed
  // notes to the paths their records now derive and rebuilds the records. One failure per note
  // left as it was: a document that cannot be read, names no file, or a name or path that is no
  // vault path ("", ".", "..", control characters, "\\").
  std::vector<RepairFailure> RepairUnplaced(const std::vector<vsync::NoteID>& notes);

  // ---- Steps of the settle, incoming changes and removals (the core's) ----
  // The folder pass: directories made for live folders, a moved folder's files carried over from
  // its former directory (`before` holds the registry as it was), deleted folders' empty
  // directories removed, directories registered, and every note moved to its derived path. A
  // whole-vault round puts the moving of the notes off until its end, unless `force`.
  void ReconcileFoldersFor(const FolderMap& before, bool force);
  // A round's end: the re-placing of notes a whole-vault round put off is done now.
  void SettleFolderPaths();
  // Before the startup walk, which would take stranded files for new notes.
  void SettleStrandedBeforeWalk();
  // The folders whose directories went while the vault was closed and were not moved.
  std::vector<std::string> SettleFoldersMovedWhileClosed();
  void TrashFoldersDeletedWhileClosed(const std::vector<std::string>& paths);
  // After staged removals were committed: the folders whose directories went are trashed once
  // no note is left under them.
  void TrashVanishedFolders();

 private:
  // The vault-relative paths of the folder's directories, hidden ones and "assets" not entered.
  std::vector<std::string> WalkDirs() const;
  // Registers, without history, every directory that no live folder names.
  void RegisterDirsOnDisk();
  std::set<std::string> RetireNotePathFolders();
  void CarryOver(const std::string& from, const std::string& to);
  void RekeyNotesToDerivedPaths();
  // Moves a note's file; false when it could not (logged) and the note must stay where it is.
  bool MoveNoteFile(const std::string& from, const std::string& to);
  // The note's record when it describes the note's heads in the store now; nothing otherwise.
  std::optional<NoteRecord> FreshRecord(const vsync::NoteID& note);
  // A note file written at the vault root under its bare name, because its folder was not yet
  // registered, is moved to `path` when nothing is there and its body hashes to `body_hash`
  // (asked only once such a file is found). Never with plain files off or a note at the root.
  void SettleStrandedFile(const std::string& path, const vsync::NoteID& note,
                          const std::function<std::optional<vsync::Hash32>()>& body_hash);
  // Folders changed on disk.
  void SettleFolderEvents();
  std::string MatchMovedFolder(const std::string& gone, const std::vector<std::string>& candidates,
                               bool single);
  base::Result<void> FolderMovedOnDisk(const std::string& from, const std::string& to);
  void FolderGoneFromDisk(const std::string& path);
  std::vector<std::string> MissingFolders();
  // Indexed notes below `folder`, by the rest of their path ("/sub/n.md").
  std::map<std::string, vsync::NoteID> NotesUnderFolder(const std::string& folder);
  // The id the note file at `rel` claims; nothing when unreadable or claiming none.
  std::optional<vsync::NoteID> ClaimedIDAt(const std::string& rel) const;
  // The folder id and name the note is placed by.
  base::Result<std::pair<std::string, std::string>> PlaceFor(bool has_path,
                                                             const vsync::NoteID& note);
  base::Result<void> PlaceUnplaced(bool has_path, const vsync::NoteID& note);

  VaultContext& cx_;
  Coordinator& vault_;
  const std::chrono::milliseconds dir_quiet_;
  struct DirEvents {
    base::Mutex mu;
    std::set<std::string> vanished ABSL_GUARDED_BY(mu);
    // Of `vanished`, those that held notes when their directory went: the notes' own removals
    // may be committed before the burst is settled, and the folder must not then read as empty.
    std::set<std::string> vanished_with_notes ABSL_GUARDED_BY(mu);
    std::set<std::string> appeared ABSL_GUARDED_BY(mu);
    std::set<std::string> gone ABSL_GUARDED_BY(mu);
  } dir_events_;
  uint64_t dir_timer_ = 0;  // guarded by the timers' lock
  // The last stage of a folder pass waits for the end of the whole-vault round it met.
  std::atomic<bool> folder_paths_owed_{false};
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILES_FOLDER_TREE_H_
