// Notes whose stored changes came from other devices: written out at the path their documents
// now give them, sent to the trash when deleted there, or let go when purged.
//
//   engine.incoming().ApplyIncoming(note);  // after a round stored the note's changes
//
// Thread safety: any thread; each method takes the engine lock itself.
#ifndef TAVRY_RECONCILE_ENGINE_INCOMING_INCOMING_NOTES_H_
#define TAVRY_RECONCILE_ENGINE_INCOMING_INCOMING_NOTES_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class IncomingNotes {
 public:
  // TODO(split): `engine` loads the notes and indexes their content until those are parts of
  // their own; they are written through its writing() and let go through its live().
  IncomingNotes(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  IncomingNotes(const IncomingNotes&) = delete;
  IncomingNotes& operator=(const IncomingNotes&) = delete;

  // Places a note whose stored changes came from elsewhere: catches up its live document or
  // loads it, writes it out at the path its document gives (after a peer's move, an edit of the
  // old file not taken in yet is committed, or the old file kept in the trash), and indexes it.
  // A note its document marks deleted goes to the trash and the graveyard. A note whose folder
  // has not arrived stays as it is. The first error of loading, absorbing or writing.
  base::Result<void> ApplyIncoming(const vsync::NoteID& note);
  // A purged note leaves the index, its file to the trash; nothing when it has no path here.
  base::Result<void> Evict(const vsync::NoteID& note);
  // Takes the file of a note that nothing held carries any more out of the vault folder, when
  // `owns` says this device owns the one at the note's path: its bytes go to `keep` first, and
  // only once kept is the file removed, its own-write entry forgotten and its leaving counted as
  // this device's own (never a deletion to record in the note). Nothing without a path or a file
  // there. `keep`'s error, or the removal's.
  base::Result<void> WithdrawFile(
      const vsync::NoteID& note, const std::function<bool(const std::string&)>& owns,
      const std::function<base::Result<void>(std::string_view bytes)>& keep);
  // A withdrawn note whose history was set aside leaves the index (as Evict), and the removal of
  // its file stops counting as this device's own.
  base::Result<void> LetGo(const vsync::NoteID& note);

 private:
  base::Result<void> ApplyRemoteTombstoneLocked(const crdt::Doc& doc, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // With plain files, moves the file at `rel` into the vault's trash and prunes emptied folders.
  base::Result<void> TrashFileLocked(const std::string& rel) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_INCOMING_INCOMING_NOTES_H_
