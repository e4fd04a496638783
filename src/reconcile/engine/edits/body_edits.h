// Edits of a note's body by the program: whole bodies set by path or id, reshapes of a note's
// document, the task edits and carries, and the edits of notes held without a path. Each is made
// on the note's current content under the engine lock and stored like an editor's change, so no
// absorb or other edit of the vault interleaves with it.
//
//   engine.edits().SetTaskChecked("Todo.md", 1, "call Ann", true);
//
// Thread safety: any thread; the methods whose names end in Locked expect the engine lock held,
// the others take it themselves.
#ifndef TAVRY_RECONCILE_ENGINE_EDITS_BODY_EDITS_H_
#define TAVRY_RECONCILE_ENGINE_EDITS_BODY_EDITS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/engine/engine_state.h"
#include "reconcile/engine/task_edits.h"
#include "tasks/tasks.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class Engine;

class BodyEdits {
 public:
  // TODO(split): `engine` loads and commits the edited notes until those are parts of their own;
  // the files are written through its writing(), open notes edited through its live().
  BodyEdits(EngineState& st, Engine& engine) : st_(st), engine_(engine) {}
  BodyEdits(const BodyEdits&) = delete;
  BodyEdits& operator=(const BodyEdits&) = delete;

  // Stores `body` (line ends made LF) as a change of the note at `rel`: absorbed into its live
  // document when it is open here, else into its stored document; committed, indexed, announced
  // and written to the note's file; a heading whose text it changed is kept as a pending heading
  // edit. ErrReadOnly, ErrNoDocument; the store's errors unchanged. The same body stores nothing.
  base::Result<void> SetNoteBody(const std::string& rel, std::string_view body);
  // The same for a note held without a path: stored and announced, no file. The wrapped
  // ErrHeldWithoutPath for this vault's own note.
  base::Result<void> SetNoteBodyByID(std::string_view body, const vsync::NoteID& note);
  // Edits of notes held without a path (shared notes kept only as documents), on the stored
  // document; a live document of the note is not touched. The edit answers whether it changed
  // anything. Errors: ErrReadOnly; the wrapped ErrHeldWithoutPath for this vault's own note; the
  // edit's and the store's.
  using Reshape = std::function<base::Result<bool>(crdt::Doc&)>;
  base::Result<void> ReshapeByID(const Reshape& fn, const vsync::NoteID& note);
  // The same edit of the note at `rel`, on its live document when it is open here: an edit of
  // its file not yet taken in is absorbed first; a change is committed, indexed, announced and
  // written to the file. Whether it changed anything. ErrReadOnly, ErrNoDocument; the edit's and
  // the store's errors. REQUIRES: an edit that fails leaves the document as its last commit did.
  base::Result<bool> ReshapeNote(const std::string& rel, const Reshape& fn);
  // Marks the note deleted (nothing for one already deleted) and lets its live document go.
  base::Result<void> TrashByID(const vsync::NoteID& note);
  // A new note held without a path, its document made under the engine's actor and stored under
  // `note`. ErrReadOnly; notedoc's and the store's errors.
  base::Result<void> CreateByID(const vsync::NoteID& note, std::string_view body,
                                std::string_view name, std::string_view folder);
  // Sets a whiteboard's board title through its canvas map (see NoteEdits::RetitleWhiteboard).
  base::Result<bool> RetitleWhiteboard(crdt::Doc& doc, const std::string& title) const;
  // Tick, retext or set an attribute of the task at `ordinal` whose text the caller last read as
  // `text`. ErrReadOnly, ErrNoDocument, tasks::ErrNoTask, tasks::ErrTaskChanged (nothing stored);
  // an edit that changes nothing succeeds and stores nothing.
  base::Result<void> SetTaskChecked(const std::string& rel, int64_t ordinal, std::string_view text,
                                    bool checked);
  base::Result<void> SetTaskText(const std::string& rel, int64_t ordinal, std::string_view text,
                                 std::string_view new_text);
  base::Result<void> SetTaskAttr(const std::string& rel, int64_t ordinal, std::string_view text,
                                 std::string_view key, std::string_view value);
  // The open tasks each note can give; notes without any, unknown and unreadable ones left out.
  std::map<std::string, std::vector<tasks::Carry>> Carryable(const std::vector<std::string>& paths);
  // Takes out of their source notes the carried tasks that `target` holds unticked with the same
  // text. The number taken, with the first store error (and the count of sources before it).
  Counted CarryTasks(const std::string& target, const std::vector<CarryRef>& refs);

  // SetNoteBody with the engine lock held. `current`, when given, is the note's body as its
  // loaded document holds it now; `rel` is null for a note held without a path.
  base::Result<void> SetNoteBodyLocked(const std::string* rel, const vsync::NoteID& note,
                                       std::string_view body, const std::string* current)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

 private:
  using TextEdit = std::function<base::Result<tasks::Edit>(std::string_view body)>;
  base::Result<void> EditTask(const std::string& rel, const TextEdit& edit);
  base::Result<std::string> CurrentBodyLocked(const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The wrapped ErrHeldWithoutPath naming the path of one of this vault's own notes.
  base::Result<void> RefuseWithPathLocked(const vsync::NoteID& note) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());
  // The stored document of a note held without a path; RefuseWithPathLocked's refusal.
  base::Result<crdt::Doc> HeldWithoutPathLocked(const vsync::NoteID& note)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu());

  base::Mutex& mu() const ABSL_LOCK_RETURNED(kEngineLock) { return st_.mu; }
  EngineState& st_;
  Engine& engine_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_EDITS_BODY_EDITS_H_
