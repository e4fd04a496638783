// Absorbing note files: what a changed file is (this device's own write, a write in progress, a
// write cut short, a file in step, a stale file, an edit made on an older version, an edit) and
// taking it into the note's document; the absorbs deferred for a burst of saves; the quarantine
// of files that are not a note's text.
//
//   engine.absorbing().AbsorbPath("Projects/Plan.md");  // taken in now, folders registered
//   engine.absorbing().CheckpointAll();                 // every deferred absorb taken in
//
// Thread safety: any thread; the methods whose names end in Locked expect the engine lock held,
// AbsorbPath and the checkpoints take it themselves. The quarantine and the writes cut short have
// leaf locks of their own (`quar_mu`, `cut_mu`).
#ifndef TAVRY_RECONCILE_ENGINE_ABSORBING_FILE_ABSORBS_H_
#define TAVRY_RECONCILE_ENGINE_ABSORBING_FILE_ABSORBS_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class FileAbsorbs {
 public:
  using FileRead = EngineState::FileRead;

  // TODO(split): `engine` loads and creates the notes until those are parts of their own; its
  // timers arm the deferred absorbs and its queue settles the held writes.
  FileAbsorbs(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  FileAbsorbs(const FileAbsorbs&) = delete;
  FileAbsorbs& operator=(const FileAbsorbs&) = delete;

  // Takes the file at `rel` in now (no deferral), registering missing folders. ErrReadOnly in a
  // read-only vault; read, store and absorb errors unchanged.
  base::Result<void> AbsorbPath(const std::string& rel);
  // Takes in the files of every note whose absorb is deferred.
  void CheckpointAll();
  void Checkpoint(const vsync::NoteID& note);
  bool IsDirty(const vsync::NoteID& note) const;

  // ---- Quarantine and writes cut short ----
  void SetQuarantined(std::map<std::string, vsync::NoteID> table);
  std::optional<vsync::NoteID> QuarantinedID(const std::string& rel) const;
  // Why a path is quarantined ("" when it is not).
  std::string QuarantineReason(const std::string& rel) const;
  void ReleaseQuarantine(const std::string& rel);
  std::map<std::string, vsync::NoteID> QuarantinedPaths() const;
  size_t QuarantinedCount() const;
  void MarkCutShort(const vsync::NoteID& note);
  // Quarantines `rel` as a foreign file, reported once as a file that is no note text is: a
  // symbolic link stands at it or on the way to it, which is never read or written through. The
  // quarantine lifts when a plain file there is read. Returns the ErrNotNoteText error to answer.
  base::Error RefuseLinkLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  // ---- For the engine and its parts ----
  // The absorb of one path, its body deferred when `defer_body` and the note is known; a job of
  // the engine's queue.
  base::Result<void> AbsorbPathOnce(const std::string& rel, bool defer_body);
  // Absorbs a write held as in progress once it has settled; a job of the engine's queue.
  void SettleAbsorb(const std::string& rel);
  base::Result<std::optional<FileRead>> ReadNoteFileLocked(const std::string& rel,
                                                           const std::optional<vsync::NoteID>& id)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  bool FileIsAVersionSince(const std::string& rel, std::string_view bytes,
                           const vsync::Heads& since, const vsync::NoteID& note);
  // Whether a file of that modification time (ns) was changed after the note's newest change
  // (its time in ms, as this device's clock stamped it); false when the history cannot be read.
  bool FileIsNewerThanDoc(int64_t mtime_ns, const vsync::NoteID& note);
  base::Result<bool> AbsorbFileInto(crdt::Doc& doc, const std::string& rel, std::string_view bytes)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // A new file that names a known note whose recorded file is gone: the note moved here while no
  // one watched. The note takes the path (index, own-write record, place in its document) and the
  // file is absorbed; "note.move" is reported. Nothing when the file names no such note.
  std::optional<vsync::NoteID> AdoptClaimedIDLocked(const std::string& rel, const FileRead& file)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void StampFileLocked(const std::string& rel, std::string_view bytes, const vsync::Heads& heads,
                       const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Takes in an edit of the note's file not yet absorbed (a deferred one included).
  base::Result<void> TakeInNowLocked(const std::string& rel, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void MarkDirtyLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Takes in the note's deferred absorb, if one waits; nothing otherwise.
  void CheckpointLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void ClearDirtyLocked(const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void ClearPartialLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  bool WriteWasCutShortLocked(const std::string& rel, std::string_view bytes,
                              const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  base::Result<void> AbsorbIntoLocked(const std::string& rel, const FileRead& file,
                                      const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> AbsorbIntoCurrentLocked(const std::string& rel, const FileRead& file,
                                             const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> AbsorbBranchIntoLocked(const std::string& rel, std::string_view bytes,
                                            const vsync::Heads& heads, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  bool FileIsLastProjection(const std::string& rel, std::string_view bytes,
                            const vsync::NoteID& note, vsync::Heads* heads) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // A note file (not a whiteboard) whose links may name attachments, with a table to place them.
  bool MayLinkAttachments(std::string_view bytes) const;
  bool HoldIfWriteInProgressLocked(const std::string& rel, std::string_view bytes, bool defer_body,
                                   const vsync::NoteID& note) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The file this device writes for the note now: its last projection, laid out as its
  // document keeps the layout.
  std::optional<std::string> BodyNowForFile(const std::string& rel, const vsync::NoteID& note) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void HoldPartialLocked(const std::string& rel, std::string_view bytes, bool defer_body)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void SettlePartial(const std::string& rel);
  bool WasCutShort(const vsync::NoteID& note) const;
  void ClearCutShort(const vsync::NoteID& note);
  void QuarantineFileLocked(const std::string& rel, const vsync::NoteID& id, std::string reason)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_ABSORBING_FILE_ABSORBS_H_
