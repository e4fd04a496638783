// Projections built from note documents, and written to the store.
#include <algorithm>

#include "base/crypto.h"
#include "canvas/board_text.h"
#include "canvas/svg.h"
#include "notedoc/assets.h"
#include "notedoc/note.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {

// The canvas map is asked first and the body is not read when there is one, so a body read error
// can only come from a note without a canvas.
base::Result<ContentOf> ContentOfDoc(const crdt::Doc& doc) {
  if (notedoc::HasCanvas(doc)) return ContentOf{"", notedoc::CanvasFrom(doc), ""};
  TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::Body(doc));
  if (canvas::IsWhiteboard(body)) {
    if (auto board = notedoc::ParseBoard(body); board.ok())
      return ContentOf{"", *std::move(board), ""};
  }
  return ContentOf{std::move(body), std::nullopt, ""};
}

base::Result<ContentOf> ContentAt(const crdt::Doc& doc,
                                  const std::vector<crdt::ChangeHash>& heads) {
  // Any error of the canvas read leads on to the body, so the caller sees only the body's error.
  if (auto board = notedoc::ReadCanvasAt(doc, heads); board.ok()) {
    return ContentOf{"", *std::move(board), ""};
  }
  TAVRY_ASSIGN_OR_RETURN(std::string body, notedoc::BodyAt(doc, heads));
  return ContentOf{std::move(body), std::nullopt, ""};
}

NoteRecord RecordOfContent(const crdt::Doc& doc, const std::string& path, const ContentOf& content,
                           std::optional<int64_t> updated_at) {
  if (content.board) {
    const notedoc::Board& board = *content.board;
    // Marshals only when the caller brought no SVG. `made` lives until the block ends, so the text
    // chosen below stays valid throughout the RecordOfBoard call.
    const std::string made =
        content.svg.empty() ? canvas::Marshal(board.elements, board.header) : std::string();
    const std::string index = canvas::IndexTextOf(board.elements, board.header);
    return RecordOfBoard(doc, path, {content.svg.empty() ? made : content.svg, index}, {},
                         updated_at);
  }
  return RecordWith(doc, path, content.body, std::nullopt, {}, updated_at);
}

base::Result<Projection> ProjectionFor(const crdt::Doc& doc, const std::string& path,
                                       const std::vector<vsync::Version>& versions) {
  TAVRY_ASSIGN_OR_RETURN(ContentOf content, ContentOfDoc(doc));
  std::optional<int64_t> newest;
  // Times 3, 7, 5 give 7. With no versions `newest` stays unset, which is how the record learns to
  // take the document's own newest change; a plain 0 would be taken as a time.
  for (const vsync::Version& v : versions) newest = std::max(newest.value_or(0), v.time);
  // The record must be built before the next line moves the body and board out of `content`.
  NoteRecord rec = RecordOfContent(doc, path, content, newest);
  return Projection{std::move(rec), std::move(content.body), std::move(content.board)};
}

base::Result<void> WriteProjection(vsync::DocStore& store, const Projection& p,
                                   const vsync::NoteID& note) {
  // Encoding finishes before the store is touched, so a record that cannot be encoded leaves the
  // slot alone.
  TAVRY_ASSIGN_OR_RETURN(std::string frame, EncodeProjection(p));
  return store.slots().PutProjection(base::Bytes(frame), note);
}

}  // namespace tavry::reconcile
