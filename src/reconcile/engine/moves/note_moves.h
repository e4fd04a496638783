// Moves of note files: a note's file that vanished and turned up elsewhere with the same bytes
// stays the same note, as does one moved onto another note's path; a move made by the program
// re-points the index before the files move, so the watcher's events of the move find nothing
// left to do.
//
//   engine.moves().MoveSubtree("Plan", "Archive/Plan", [&] { return MoveFiles(); });
//
// Thread safety: any thread; the methods whose names end in Locked expect the engine lock held.
#ifndef TAVRY_RECONCILE_ENGINE_MOVES_NOTE_MOVES_H_
#define TAVRY_RECONCILE_ENGINE_MOVES_NOTE_MOVES_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class NoteMoves {
 public:
  // TODO(split): `engine` loads and commits the moved notes until those are parts of their own;
  // the files are written through its writing().
  NoteMoves(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  NoteMoves(const NoteMoves&) = delete;
  NoteMoves& operator=(const NoteMoves&) = delete;

  // Moves the note at `from`, or every note under the folder `from`, to `to`: the index points at
  // the new paths, `move` moves the files (it runs with the engine lock held, so the watcher's
  // events of the move find the index settled, and must not call into the engine), then the
  // moved note records its new place. A failing `move` leaves the index as it was and returns
  // its error; failures after it ("move <old> to <new>: <error>") do not undo the move.
  base::Result<void> MoveSubtree(const std::string& from, const std::string& to,
                                 const std::function<base::Result<void>()>& move);
  // The hook told when a peer's change moved a note (id, old path, new path).
  void SetOnMoved(
      std::function<void(const vsync::NoteID&, const std::string&, const std::string&)> hook);

  // A new file at `rel` with the bytes last seen at a staged removal's path: that note moved
  // here. Its id; nothing when the file matches no staged removal.
  std::optional<vsync::NoteID> MatchMoveLocked(const std::string& rel,
                                               const EngineState::FileRead& file)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // A note's file moved onto the path of the live note `known` (a shell's "mv a.md b.md"): the
  // moved note takes the path and `known` is staged as a removal. Nothing when the file is not
  // another indexed note's whose own file is gone.
  std::optional<vsync::NoteID> MovedOntoLocked(const std::string& rel,
                                               const EngineState::FileRead& file,
                                               const vsync::NoteID& known)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  struct Repathed {
    vsync::NoteID id{};
    std::string old, rel;
  };

  // Files the note under the folder of `rel` with its name, committing when that changed.
  base::Result<void> PlaceLocked(crdt::Doc& doc, const std::string& rel, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // PlaceLocked for a note whose file moved; a failure is logged and leaves the old place.
  void RecordPlaceLocked(const std::string& rel, const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  std::vector<Repathed> StageSubtreeMoveLocked(const std::string& from, const std::string& to)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  void UnstageSubtreeMoveLocked(const std::vector<Repathed>& staged)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  base::Result<void> CommitSubtreeMoveLocked(const std::vector<Repathed>& staged,
                                             const std::string& from)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // Writes the moved file again when its attachment links, relative to its folder, changed with
  // the move; a failure is logged.
  void RewriteMovedEmbedsLocked(const Repathed& entry) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_MOVES_NOTE_MOVES_H_
