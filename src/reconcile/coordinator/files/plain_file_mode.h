// Plain files: whether this device keeps every live note as a file in the vault folder, the
// switch between the modes (every note's file written when it is turned on), the survey of the
// folder the front end shows before it is, and the removal of the files once it is off.
//
//   if (!vault.plain_files().PlainFiles()) FilePlan plan = vault.plain_files().PlanFiles();
//   (void)vault.plain_files().SetPlainFiles(true);
//
// Thread safety: any thread while the vault is open; the switch is the engine's.
#ifndef TAVRY_RECONCILE_COORDINATOR_FILES_PLAIN_FILE_MODE_H_
#define TAVRY_RECONCILE_COORDINATOR_FILES_PLAIN_FILE_MODE_H_

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_writer.h"
#include "base/result.h"
#include "reconcile/coordinator/files/plain_removal.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class SalvageBox;
struct VaultContext;

inline const base::Error ErrStoreIncomplete =
    base::Error::New("reconcile: the store cannot account for every note");

// The survey of the vault folder's note files against the live notes.
struct FilePlan {
  int in_step = 0;     // the file holds the note's text
  int missing = 0;     // no readable file
  int mergeable = 0;   // differs, and the version this device last wrote there can be loaded
  int conflicted = 0;  // differs otherwise
  int orphaned = 0;    // a file at a trashed note's path
  int unknown = 0;     // a file no note has
  std::vector<std::string> paths;  // the conflicted paths, in byte order
};
// {"inStep", "missing", "mergeable", "conflicted", "orphaned", "unknown", "paths"}.
void WriteJson(base::JsonWriter& w, const FilePlan& plan);

class PlainFileMode {
 public:
  // `cx` and `salvage` outlive the facet.
  PlainFileMode(VaultContext& cx, SalvageBox& salvage) : cx_(cx), salvage_(salvage) {}
  PlainFileMode(const PlainFileMode&) = delete;
  PlainFileMode& operator=(const PlainFileMode&) = delete;

  // The live flag: whether this device keeps every live note as a file in the vault folder.
  bool PlainFiles() const;
  // Records the choice and switches the flag; turning it on writes every live note's file (their
  // failures returned one per line, with the flag already on). Turning it off removes no file,
  // and is refused with ErrStoreIncomplete while any note is quarantined, whose file is then its
  // only copy. A failed write of the choice leaves the flag as it was.
  base::Result<void> SetPlainFiles(bool on);
  // Sets the store's switch to keep every attachment whole: on when the attachment policy says
  // so or plain files are on.
  void KeepAttachmentsWhole();
  // Makes every registered folder and writes every live note's file; failures one per line.
  base::Result<void> RestoreFiles();
  // What turning plain files back on would meet on disk.
  FilePlan PlanFiles();
  // Calls `fn` with the vault-relative path of every note file in the vault folder, in byte
  // order, skipping hidden files and the folders no note lives in.
  void WalkVaultNotes(const std::function<void(const std::string&)>& fn) const;
  // Whether this device owns the file at `rel`, and so may take it away: plain files are on, or
  // its record of own writes has an entry there (whatever the file holds now).
  bool OwnsFileAt(const std::string& rel) const;
  // Whether the file at `rel` is this device's own last write there.
  bool WroteFile(const std::string& rel) const;
  // Whether `bytes` are exactly what writing the note at `rel` out would give now.
  bool StoreHoldsText(const std::string& rel, const std::string& bytes);
  // With plain files off: removes the note files this device wrote, the trashed notes' copies and
  // the attachment files the store holds whole, then the empty folders. A note file whose bytes
  // are not what the store would write for its note now, and a trashed copy no trashed note
  // stands for, are first set aside (salvage/files); a file this device never wrote, and one the
  // store cannot account for, stay. Refused, touching nothing, while plain files are on.
  PlainFileRemoval RemovePlainFiles();

 private:
  // Counts these live notes (id, path) into the plan of PlanFiles.
  void SurveyFiles(std::span<const std::pair<vsync::NoteID, std::string>> notes, FilePlan& plan);
  std::vector<std::string> TrashedPaths();
  // Whether the store holds the file at `at` below `root` (reached following no link), known in
  // the attachment table as `rel`.
  bool StoreHasFile(const std::string& root, const std::string& at, const std::string& rel);
  void RemoveUnreachablePlaintext(PlainFileRemoval& r, std::string& errors);
  // Calls `fn` on every file below `dir` (relative path), collecting its errors, then prunes the
  // empty folders below `dir`.
  void WalkFiles(const std::string& dir, std::string& errors,
                 const std::function<base::Result<bool>(const std::string&)>& fn);
  void RemoveEmptyFolderDirs();

  VaultContext& cx_;
  SalvageBox& salvage_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILES_PLAIN_FILE_MODE_H_
