// A note created by the program rather than from a file.
#include "base/fs.h"
#include "base/os_error.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/props.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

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
