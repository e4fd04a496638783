// Retitling a whiteboard only while it still carries the title its caller last saw, so that a
// title proposed from a scan never overwrites one the user gave the document meanwhile.
#include "notedoc/board.h"
#include "reconcile/engine/engine.h"

namespace tavry::reconcile {

base::Result<bool> LiveNotes::RetitleLocked(const std::string& expected, const std::string& title,
                                            crdt::Doc& doc) {
  TAVRY_RETURN_IF_ERROR(engine_.EnsureCanvas(doc));
  TAVRY_ASSIGN_OR_RETURN(notedoc::Board board, notedoc::ReadCanvas(doc));
  if (board.header.title != expected) return false;
  return engine_.TitleBoard(doc, title);
}

Retitled LiveNotes::RetitleIf(const std::string& expected, const std::string& title,
                              const vsync::NoteID& note) {
  if (st_.read_only) return {false, ErrReadOnly};
  base::MutexLock guard(mu());
  auto live = LiveForLocked(note);
  if (!live.ok()) return {false, live.error()};
  auto doc = DocOfLocked(**live);
  if (!doc.ok()) return {false, doc.error()};
  auto changed = RetitleLocked(expected, title, **doc);
  if (!changed.ok()) return {false, changed.error()};
  if (!*changed) return {false, base::Ok()};
  return {true, CommitLiveLocked(**live, "")};
}

}  // namespace tavry::reconcile
