// WholeNotes: a note's chunks taken as one: set aside into a folder and taken back, deleted, closed
// to further writes, and the notes this device does not take in at all (skipped). Each change
// forgets what the store's caches knew of the note and moves its revision on.
//
//   store.whole_notes().SetSkip([&](const NoteID& n) { return !Wanted(n); });
//   TAVRY_RETURN_IF_ERROR(store.whole_notes().SetAsideNote(note, dir));
//
// Thread safety: every method may be called from any thread; SetSkip only while the vault opens,
// before any round runs.
#ifndef TAVRY_VSYNC_DOCSTORE_WHOLE_NOTES_H_
#define TAVRY_VSYNC_DOCSTORE_WHOLE_NOTES_H_

#include <functional>
#include <string>
#include <utility>

#include "base/result.h"
#include "vsync/docstore/store_core.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

class DocStore;

class WholeNotes {
 public:
  // `core` and `docs` (for its graph and snapshots) outlive the notes.
  WholeNotes(StoreCore& core, DocStore& docs) : core_(core), docs_(docs) {}
  WholeNotes(const WholeNotes&) = delete;
  WholeNotes& operator=(const WholeNotes&) = delete;

  // Moves the note's chunks into `dir`; the caches are untouched on failure.
  base::Result<void> SetAsideNote(const NoteID& note, const std::string& dir);
  // Takes them back; the note counts as touched whatever the blob store answered.
  base::Result<void> ReadmitNote(const NoteID& note, const std::string& dir);
  base::Result<void> DeleteNote(const NoteID& note);
  // The note takes no more chunks or snapshot in this run (see FSBlobStore::StopWrites): its
  // commits and ingests fail from here on, and every one begun before has ended on return.
  void StopWrites(const NoteID& note) { core_.blobs.StopWrites(note); }
  // Deletes every person document; the count deleted.
  base::Result<int> DeleteRetired();
  void SetSkip(std::function<bool(const NoteID&)> skip) { skip_ = std::move(skip); }
  // Envelopes and person documents always; any other note as the skip hook says.
  bool Skipped(const NoteID& note) const;

 private:
  StoreCore& core_;
  DocStore& docs_;
  std::function<bool(const NoteID&)> skip_;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_DOCSTORE_WHOLE_NOTES_H_
