// A note created by the program rather than from a file.
#include "base/fs.h"
#include "base/os_error.h"
#include "crdt/cursor.h"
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

base::Result<std::vector<std::string>> Engine::BodyCursors(const std::vector<int64_t>& offsets,
                                                           const vsync::NoteID& note) {
  std::lock_guard guard(mu_);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, LoadLocked(note));
  return notedoc::BodyCursors(*doc, offsets);
}

base::Result<std::vector<int64_t>> Engine::FoldOffsets(const std::vector<std::string>& cursors,
                                                       const vsync::NoteID& note) {
  std::lock_guard guard(mu_);
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, LoadLocked(note));
  TAVRY_ASSIGN_OR_RETURN(crdt::ObjId body, notedoc::BodyObj(*doc));
  std::vector<int64_t> offsets;
  offsets.reserve(cursors.size());
  for (const std::string& text : cursors) {
    if (text == "s" || text == "e") {
      if (auto at = notedoc::BodyOffset(*doc, text); at.ok()) offsets.push_back(int64_t(*at));
      continue;
    }
    auto cursor = crdt::CursorFromString(text);
    if (!cursor.ok()) continue;
    // A cursor whose character was deleted no longer marks a place of the text.
    auto places = doc->CursorPlaces(body, std::span(&*cursor, 1));
    if (places.ok() && places->front().present) offsets.push_back(int64_t(places->front().index));
  }
  return offsets;
}

}  // namespace tavry::reconcile
