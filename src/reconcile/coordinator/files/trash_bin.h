// The vault's trash: trashed notes and the trash folder's other files, taking them back, and
// destroying them for good through the purge logs every device reads (a purge from another
// device is set aside first); also the note files that went missing at once, held until the
// person says what they meant.
//
//   for (const TrashedNote& t : vault.trash().TrashedNotes()) ...
//   (void)vault.trash().PurgeNote(t.id);  // here and on every device
//
// Thread safety: any thread while the vault is open.
#ifndef TAVRY_RECONCILE_COORDINATOR_FILES_TRASH_BIN_H_
#define TAVRY_RECONCILE_COORDINATOR_FILES_TRASH_BIN_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "reconcile/graveyard/graveyard.h"
#include "trash/trash.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class AssetReleases;
class Coordinator;
class SalvageBox;
struct ResolvedRemovals;
struct VaultContext;

inline const base::Error ErrNotTrashed = base::Error::New("reconcile: no deleted note has that id");

class TrashBin {
 public:
  // TODO(split): `vault` marks the note records changed until the flushes leave the core. All
  // outlive the facet.
  TrashBin(VaultContext& cx, SalvageBox& salvage, AssetReleases& releases, Coordinator& vault)
      : cx_(cx), salvage_(salvage), releases_(releases), vault_(vault) {}
  TrashBin(const TrashBin&) = delete;
  TrashBin& operator=(const TrashBin&) = delete;

  // ---- Trashed notes and files ----
  // The trashed notes, newest deletion first.
  std::vector<TrashedNote> TrashedNotes() const;
  // The trashed note with that id; nothing when the trash does not hold it.
  std::optional<TrashedNote> FindTrashed(const vsync::NoteID& note) const;
  // The file text of a note in the graveyard, front matter first, read from its document.
  // ErrNotTrashed for an id the graveyard does not hold; the store's load errors.
  base::Result<std::string> TrashedBody(const vsync::NoteID& note);
  // The vault is about to move these note files to the trash itself (Engine::ExpectOwnRemovals).
  void ExpectOwnRemovals(const std::vector<std::string>& rels);
  void ForgetOwnRemovals(const std::vector<std::string>& rels);
  // Marks the note at `rel` deleted (see Engine::TombstoneNote).
  base::Result<void> NoteTrashed(const std::string& rel);
  // Brings a trashed note back; the path it got (see Engine::Restore).
  base::Result<std::string> RestoreNote(const vsync::NoteID& note);
  // The trash folder's entries that are not notes.
  base::Result<std::vector<trash::Entry>> TrashedFiles() const;
  // The entry whose path in the trash is `name` back to `target` (refused with base::ErrExist
  // when that exists), or deleted; a name not in the trash is no error.
  base::Result<void> RestoreFile(const std::string& name, const std::string& target);
  base::Result<void> PurgeFile(const std::string& name);

  // ---- Purges (purges.cpp) ----
  // Destroys a trashed note for good, here and, through the vault's purge log, on every device
  // (and in the log of every shared scope carrying it). ErrNotTrashed for a note not in the
  // trash; the all-zero id succeeds doing nothing. A failure to read or commit the log changes
  // nothing; one after it (the chunks' deletion) is returned with the purge recorded.
  base::Result<void> PurgeNote(const vsync::NoteID& note);
  // Purges every trashed note, then empties the trash folder; the first failure is returned and
  // the folder then left as it is.
  base::Result<void> EmptyTrash();
  struct PurgeReach {
    bool allowed = true;                  // no shared scope refuses
    std::vector<vsync::ScopeID> refused;  // where this person may not purge
  };
  PurgeReach MayPurgeNote(const vsync::NoteID& note);
  // Whether a purge log this device read names the note.
  bool IsPurged(const vsync::NoteID& note) const;
  // Note -> earliest purge time over every readable purge log.
  std::map<vsync::NoteID, int64_t> EveryPurge();
  // Destroys the notes set aside as purged elsewhere at least 30 days before `now`.
  void ExpirePurgedElsewhere(std::chrono::system_clock::time_point now);
  // What emptying the trash would free here: the attachments only trashed notes name (and their
  // derived pictures) that this device holds, and whether no unsure entry clouds the answer.
  struct Reclaimable {
    int count = 0;
    int64_t bytes = 0;
    bool certain = true;
  };
  Reclaimable ReclaimableByEmptyTrash();
  // While settling: the purged set from the logs, the store's skip test, purged notes let go.
  void LoadPurged();
  // After a purge log changed: the notes it newly names let go.
  void ApplyPurges();

  // ---- Note files missing at once (the held mass deletion) ----
  // Told with the number of held removals when many note files went missing at once.
  void SetMissingFilesHandler(std::function<void(size_t)> handler);
  std::vector<std::string> MissingNoteFiles();
  // The user's answer to the missing files: trash their notes, or write the files back.
  ResolvedRemovals ResolveMissingNoteFiles(bool trash);

 private:
  base::Result<void> PurgeNotes(const std::vector<vsync::NoteID>& notes);
  base::Result<void> RecordScopePurge(int64_t at, const vsync::ScopeID& scope,
                                      const vsync::NoteID& note);
  // Drops the note from this device: its file, index entry and trash entry, then its chunks,
  // deleted, or set aside when the purge came from another device's log.
  base::Result<void> ApplyPurge(bool from_log, const vsync::NoteID& note);
  // This device's purges logged and not yet finished (state/purging.json).
  std::string PurgingFile() const;
  std::set<vsync::NoteID> PurgesUnfinished();
  base::Result<void> SetPurgesUnfinished(const std::set<vsync::NoteID>& notes);

  VaultContext& cx_;
  SalvageBox& salvage_;
  AssetReleases& releases_;
  Coordinator& vault_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILES_TRASH_BIN_H_
