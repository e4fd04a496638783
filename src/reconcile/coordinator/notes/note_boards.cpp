// Whiteboards read by path for pictures of them, and the reference texts of notes, both from the
// note's projection when it serves, so that no history is replayed to look at a board.
#include "base/os_error.h"
#include "canvas/board_text.h"
#include "notedoc/board.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/ref_text.h"

namespace tavry::reconcile {
namespace {

// The projection's content: a whiteboard's board, else the body.
std::optional<ContentOf> ContentOfProjected(const Projected& projection) {
  if (!canvas::IsWhiteboard(projection.text)) return ContentOf{projection.text, {}, ""};
  auto board = notedoc::ParseBoard(projection.text);
  if (!board.ok()) return std::nullopt;
  return ContentOf{"", *std::move(board), ""};
}

std::optional<std::string> RefTextOf(const std::optional<Projected>& projection) {
  if (!projection) return std::nullopt;
  auto content = ContentOfProjected(*projection);
  if (!content) return std::nullopt;
  return RefText(content->body, content->board ? &*content->board : nullptr);
}

}  // namespace

base::Result<notedoc::Board> NoteReads::NoteBoard(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return base::Error::Wrap(rel + ": ", base::ErrNotExist);
  if (auto projection = cx_.engine->CurrentProjection(*note)) {
    if (auto content = ContentOfProjected(*projection)) {
      if (!content->board) return base::Error::Wrap(rel + ": ", notedoc::ErrNotWhiteboard);
      return *std::move(content->board);
    }
  }
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, cx_.docs->Load(*note));
  if (!notedoc::IsWhiteboard(doc)) return base::Error::Wrap(rel + ": ", notedoc::ErrNotWhiteboard);
  return notedoc::ReadCanvas(doc);
}

std::optional<std::string> NoteReads::ProjectionRefText(const vsync::NoteID& note) {
  return RefTextOf(cx_.engine->CurrentProjection(note));
}

std::optional<std::string> NoteReads::LastProjectionRefText(const vsync::NoteID& note) {
  return RefTextOf(cx_.engine->projections().Get(note));
}

std::optional<std::string> NoteReads::PictureRefText(const vsync::NoteID& note) {
  // A commit in the background (what the note names, recorded in it) leaves the projection
  // behind for a moment; its pictures are still the note's, and a picture added since is seen by
  // the next pass.
  auto projection = cx_.engine->projections().Get(note);
  if (!projection) return std::nullopt;
  auto content = ContentOfProjected(*projection);
  // An imported document's pages are read by the page pass, not as pictures.
  if (!content || (content->board && content->board->header.kind == "document")) {
    return std::nullopt;
  }
  return RefText(content->body, content->board ? &*content->board : nullptr);
}

std::optional<std::string> NoteReads::NoteRefText(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return std::nullopt;
  return ProjectionRefText(*note);
}

}  // namespace tavry::reconcile
