// The engine's whiteboard hooks. Bodyless or not is read once per call, so one change of a
// board is made under one setting from start to end.
#include "canvas/board_text.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "reconcile/engine/engine.h"

namespace tavry::reconcile {

base::Result<bool> Engine::SyncCanvas(crdt::Doc& doc) const {
  return notedoc::SyncCanvas(doc, st_.bodyless.load());
}

base::Result<bool> Engine::EnsureCanvas(crdt::Doc& doc) const {
  return notedoc::EnsureCanvas(doc, st_.bodyless.load());
}

base::Result<bool> Engine::TitleBoard(crdt::Doc& doc, const std::string& title) const {
  canvas::Op op;
  op.op = "doc";
  op.props["title"] = title;
  TAVRY_ASSIGN_OR_RETURN(bool changed, notedoc::ApplyCanvasOps(doc, {op}));
  if (!changed) return false;
  TAVRY_RETURN_IF_ERROR(SyncCanvas(doc));
  return true;
}

base::Result<bool> Engine::AbsorbTextLocked(crdt::Doc& doc, const std::string* old,
                                            std::string_view text) {
  const bool bodyless = st_.bodyless.load();
  // SVG text makes a note a whiteboard only when the note is one already: a text note whose
  // writer pasted SVG stays a text note holding that text.
  if (notedoc::HasCanvas(doc) || (canvas::IsWhiteboard(text) && notedoc::IsWhiteboard(doc))) {
    TAVRY_RETURN_IF_ERROR(notedoc::EnsureCanvas(doc, bodyless));
    if (notedoc::HasCanvas(doc)) {
      TAVRY_ASSIGN_OR_RETURN(bool merged, notedoc::AbsorbCanvasText(doc, text, bodyless));
      TAVRY_ASSIGN_OR_RETURN(bool synced, notedoc::SyncCanvas(doc, bodyless));
      return merged || synced;
    }
  }
  if (old != nullptr && !old->empty()) return notedoc::AbsorbFrom(doc, *old, text);
  return notedoc::Absorb(doc, text);
}

}  // namespace tavry::reconcile
