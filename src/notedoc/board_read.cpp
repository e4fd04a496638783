/*
 * Reads a document as a board or as file text, going to the canvas map when there is one and to
 * the body otherwise. The map route cannot fail, because CanvasFrom turns odd values into empty
 * ones; the body route passes through ParseBoard, whose refusal ReadCanvas returns and FileText
 * takes to mean an ordinary note.
 */
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <string>
#include <utility>

#include "canvas/board_text.h"
#include "canvas/svg.h"
#include "crdt/view.h"
#include "notedoc/assets.h"
#include "notedoc/board.h"
#include "notedoc/board_fold.h"

namespace tavry::notedoc {

using crdt::MapProp;

bool HasCanvas(const Reader& r) {
  base::Result<crdt::ValueWithId> got = r.Get(kRootObjId, MapProp("canvas"));
  return got.ok() && got->value.is_object;
}

int64_t CanvasSchemaOf(const Reader& r) {
  int64_t best = 0;
  for (ObjId c : MapObjs(r, kRootObjId, "canvas")) {
    for (const crdt::ScalarValue& v : Vals(r, c, "v")) {
      // Other scalar types are passed over, and as best starts at 0, a negative value counts as 0.
      if (v.Type() == crdt::ScalarType::kInt || v.Type() == crdt::ScalarType::kUint) {
        best = std::max(best, v.Int());
      }
    }
  }
  return best;
}

bool IsWhiteboard(const Reader& r) {
  if (HasCanvas(r)) return true;
  base::Result<std::string> body = Body(r);
  return body.ok() && canvas::IsWhiteboard(*body);
}

Board CanvasFrom(const Reader& r) {
  internal::CanvasCopies copies = internal::CopiesOf(r);
  Board board;
  board.header = internal::HeaderOf(r, copies.canvases);
  absl::flat_hash_set<std::string> seen;
  for (ObjId e : copies.els) {
    for (std::string& id : r.Keys(e)) {
      // Two copies of "els" can both list an id; FoldElement already folds all copies, so a second
      // visit would add the element twice.
      if (!seen.insert(id).second) continue;
      std::optional<canvas::Element> el = internal::FoldElement(r, copies.els, id);
      // A key under which no copy holds an element map gives nullopt and is left out.
      if (el) board.elements.push_back(*std::move(el));
    }
  }
  canvas::SortElements(board.elements);
  return board;
}

base::Result<Board> ParseBoard(std::string_view text) {
  if (!canvas::IsWhiteboard(text)) return ErrNotWhiteboard;
  base::Result<canvas::Board> parsed = canvas::Parse(text);
  if (!parsed.ok()) {
    return base::Error::WrapText(ErrNotWhiteboard.Text() + "\n" + parsed.error().Text(),
                                 ErrNotWhiteboard, parsed.error());
  }
  return Board{std::move(parsed->doc), std::move(parsed->elements)};
}

base::Result<Board> ReadCanvas(const Reader& r) {
  if (HasCanvas(r)) return CanvasFrom(r);
  TAVRY_ASSIGN_OR_RETURN(std::string body, Body(r));
  return ParseBoard(body);
}

base::Result<Board> ReadCanvasAt(const Doc& doc, const std::vector<crdt::ChangeHash>& heads) {
  TAVRY_ASSIGN_OR_RETURN(crdt::View view, doc.View(heads));
  if (HasCanvas(view)) return CanvasFrom(view);
  TAVRY_ASSIGN_OR_RETURN(std::string body, BodyAt(doc, heads));
  return ParseBoard(body);
}

base::Result<std::string> FileText(const Reader& r) {
  if (HasCanvas(r)) {
    Board board = CanvasFrom(r);
    return canvas::Marshal(board.elements, board.header);
  }
  TAVRY_ASSIGN_OR_RETURN(std::string body, Body(r));
  base::Result<Board> board = ParseBoard(body);
  // Refusal is the normal case for a note of plain text, whose body goes out untouched.
  if (!board.ok()) return body;
  return canvas::Marshal(board->elements, board->header);
}

}  // namespace tavry::notedoc
