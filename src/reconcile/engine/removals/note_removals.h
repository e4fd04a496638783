// Removals and the trash: vanished note files staged under the digest of their last bytes,
// committed a moment later as trashed notes or held back when too many went at once, the user's
// answer to the held ones, and the notes the program itself moves to the trash or brings back.
//
//   engine.removals().RemoveAll({"a.md", "b.md"});   // the watcher saw them go
//   engine.removals().CommitRemovals();              // trashed, or held for the user
//
// Thread safety: any thread; the methods whose names end in Locked expect the engine lock held.
#ifndef TAVRY_RECONCILE_ENGINE_REMOVALS_NOTE_REMOVALS_H_
#define TAVRY_RECONCILE_ENGINE_REMOVALS_NOTE_REMOVALS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/graveyard/graveyard.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

// The user's answer to held removals: how many were resolved, and the failures of the others
// (one line per path), which stay held.
struct ResolvedRemovals {
  size_t count = 0;
  base::Result<void> failures;
};

class NoteRemovals {
 public:
  // TODO(split): `engine` loads and commits the notes until those are parts of their own; the
  // files are written through its writing().
  NoteRemovals(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  NoteRemovals(const NoteRemovals&) = delete;
  NoteRemovals& operator=(const NoteRemovals&) = delete;

  // Note files vanished: each is staged under the digest of the bytes last seen or written at its
  // path, so that a file with those bytes turning up elsewhere is taken as a move. A path whose
  // digest is unknown (its records were lost) is staged under a key of its own and counted like
  // the others. Nothing with plain files off; ErrReadOnly in a read-only vault.
  base::Result<void> RemoveAll(const std::vector<std::string>& rels);
  base::Result<void> Remove(const std::string& rel) { return RemoveAll({rel}); }
  // The program itself is about to move these note files away (into the trash) and tombstones
  // their notes afterwards: until ForgetOwnRemovals, their removal events are its own and are
  // neither staged nor counted towards holding a mass deletion.
  void ExpectOwnRemovals(const std::vector<std::string>& rels);
  void ForgetOwnRemovals(const std::vector<std::string>& rels);
  // Trashes the staged notes, or holds them all for the user when they are too many at once
  // (more than 20, or 5 or more and at least a quarter of the notes). Stops at the first failed
  // trashing, which stays staged with those not reached. In a read-only vault nothing is
  // trashed: the notes' files are written back from their documents.
  base::Result<void> CommitRemovals();
  // Called, without the engine lock, with the number of held removals when a commit held some.
  void SetOnRemovalsHeld(std::function<void(size_t)> hook);
  // The held removals still missing, in byte order; files that came back are dropped first.
  std::vector<std::string> HeldRemovals();
  // The user's answer: `trash` trashes the held notes, else their files are written back.
  ResolvedRemovals ResolveHeldRemovals(bool trash);
  // Moves the note at `rel` to the trash now (nothing when no note is there), dropping staged and
  // held removals of the path. An edit of its file not yet taken in is absorbed first; when that
  // fails the note is not trashed.
  base::Result<void> TombstoneNote(const std::string& rel);
  // Moves `note` to the trash recording `rel` as its path. ErrReadOnly in a read-only vault.
  base::Result<void> TombstoneID(const std::string& rel, const vsync::NoteID& note);
  // Trashes a stored note that has no place in the vault under a fresh name at the root and
  // returns that name; a note that has a place is left alone and its path returned.
  base::Result<std::string> TrashUnreachable(const vsync::NoteID& note);
  // Brings a trashed note back at its recorded path (or a free name beside it) and writes its
  // file; returns the path. A live indexed note: its path, nothing changed. Errors:
  // ErrNoRecordedPath, ErrFolderNotHere, ErrReadOnly, the store's.
  base::Result<std::string> Restore(const vsync::NoteID& note);
  Graveyard& graveyard() { return *st_.grave; }

  // Stages the note file at `rel` as vanished; `displaced` names the note that lost the path to
  // another note's file moved onto it.
  void StageRemovalLocked(const std::string& rel, std::optional<vsync::NoteID> displaced)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  base::Result<void> TrashRemovalLocked(const EngineState::Removal& removal)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> WriteBackLocked(const EngineState::Removal& removal)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void DropReturnedLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void DropRemovalsOfLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> TombstoneLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> TombstoneIDLocked(const std::string& rel, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<std::string> RestoreOnce(const vsync::NoteID& note);
  std::string FreePathLocked(const std::string& wanted) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Takes back from the trash the attachments the note at `rel` links that are missing from the
  // vault and wait in the trash under their own path: the sweep after a trashing moves there the
  // attachments no other note uses, so a restored note would show broken embeds. A trashed file
  // whose bytes are not the attachment the note names stays where it is.
  void BringBackAttachmentsLocked(const std::string& rel, const crdt::Doc& doc)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The layout (see FileWrites::MaterializeDocLocked) of the file trashed from `recorded`, when
  // the trash holds it.
  std::optional<std::string> TrashedLayoutLocked(const std::string& recorded) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Files the note at `rel` in its document, indexes it there and writes its file, laid out as
  // `like` when given.
  base::Result<void> PlaceAndWriteLocked(const std::string& rel, crdt::Doc& doc,
                                         const vsync::NoteID& note,
                                         const std::optional<std::string>& like = std::nullopt)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_REMOVALS_NOTE_REMOVALS_H_
