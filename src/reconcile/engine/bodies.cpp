// A note's body set by the program, and a note created by it rather than from a file.
#include "base/fs.h"
#include "base/os_error.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

base::Result<void> Engine::SetNoteBody(const std::string& rel, std::string_view body) {
  if (read_only_) return ErrReadOnly;
  std::lock_guard guard(mu_);
  const auto note = deps_.index->IDForPath(rel);
  if (!note) return base::Error::WrapText(rel + ": " + ErrNoDocument.Text(), ErrNoDocument);
  TAVRY_RETURN_IF_ERROR(TakeInNowLocked(rel, *note));
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, LoadLocked(*note));
  const std::vector<crdt::ChangeHash> before = doc->Heads();
  const bool board = notedoc::HasCanvas(*doc);
  const std::string old = board ? "" : BodyText(*doc);
  auto changed = [&]() -> base::Result<bool> {
    if (!board) return notedoc::Absorb(*doc, body);
    TAVRY_ASSIGN_OR_RETURN(bool absorbed, notedoc::AbsorbCanvasText(*doc, body, bodyless_));
    if (absorbed) TAVRY_RETURN_IF_ERROR(notedoc::SyncCanvas(*doc, bodyless_));
    return absorbed;
  }();
  if (!changed.ok()) {
    EvictLocked(*note);
    return changed.error();
  }
  if (!*changed) return base::Ok();
  TAVRY_RETURN_IF_ERROR(CommitLocked(*doc, before, *note));
  ContentIsNowLocked(rel, *doc, *note);
  if (!board) NoteHeadingEditsLocked(*note, old, BodyText(*doc));
  NotifyChange(rel, *note);
  return MaterializeDocLocked(rel, *note);
}

base::Result<void> Engine::CreateNoteWithHead(const std::string& rel, std::string_view head,
                                              std::string_view body) {
  if (read_only_) return ErrReadOnly;
  return Placing(true, [&]() -> base::Result<void> {
    std::lock_guard guard(mu_);
    if (deps_.index->IDForPath(rel) || base::Lstat(deps_.root + "/" + rel).ok()) {
      return base::Error::WrapText(rel + ": " + base::ErrExist.Text(), base::ErrExist);
    }
    auto [folder, registered] = FolderOf(rel);
    if (!registered) return UnplacedError(rel);
    const vsync::NoteID note = NewNoteID();
    if (on_creating) TAVRY_RETURN_IF_ERROR(on_creating(note, folder));
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, NewNoteDoc(body, rel, folder));
    if (!notedoc::HasCanvas(doc) && !head.empty()) {
      TAVRY_RETURN_IF_ERROR(notedoc::SetFileHead(doc, head));
    }
    TAVRY_RETURN_IF_ERROR(deps_.docs->Commit(doc, note));
    deps_.index->Set(note, rel);
    ContentIsNowLocked(rel, doc, note);
    NotifyChange(rel, note);
    if (on_structural) on_structural("note.add", rel, "");
    return MaterializeDocLocked(rel, note);
  });
}

}  // namespace tavry::reconcile
