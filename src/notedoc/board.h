// A whiteboard note: its elements kept as a replicated map under root "canvas", so that two
// devices editing different elements (or different letters of one element's text) merge element
// by element; the note's file text is written from that map.
//
//   EnsureCanvas(doc, bodyless).value();           // an SVG-only note gets its map
//   ApplyCanvasOps(doc, editor_ops).value();        // pending
//   SyncCanvas(doc, bodyless).value();              // one "canvas" commit
//   std::string file = FileText(doc).value();       // the SVG the file should hold
//
// "canvas" holds "v" (schema: 1 keeps "body" equal to the SVG text, 2 keeps it empty; absent
// reads as 0, which acts as 1; it only ever rises), "title", "dk", "ds", "dd", "dx" (header kind,
// source, definitions as raw XML, extra root attributes as a JSON object of strings; each written
// only when not empty, absent reads as empty) and "els": element id -> {"k", "z", "del", "res",
// "tx" (a text object), any other prop as a string}. An element is deleted when its largest "del"
// stamp is above 0 and above its largest "res" stamp. Two devices can create "canvas", "els" or one
// element map at once: readers fold every copy (the winning copy's values first, gaps filled from
// the others); writers write into the winner.
//
// Writers leave their edits pending (SyncCanvas and NewWhiteboard commit); a writer that fails
// drops every pending edit of the document, so nothing half-done rides along with a later commit.
//
// Thread safety: none; the caller serialises every call on one document.
#ifndef TAVRY_NOTEDOC_BOARD_H_
#define TAVRY_NOTEDOC_BOARD_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "canvas/element.h"
#include "notedoc/containers.h"
#include "notedoc/note.h"

namespace tavry::notedoc {

inline const base::Error ErrNotWhiteboard = base::Error::New("notedoc: not a whiteboard");

// A board as read: the header and every element, deleted ones included, ordered by z then id.
// A header read from the map is untrusted: the SVG writer leaves out what it cannot write.
struct Board {
  canvas::Doc header;
  std::vector<canvas::Element> elements;
};

// Whether the winning value of root "canvas" is an object.
bool HasCanvas(const Reader& r);
// The largest integer among all "v" values of all canvas copies; 0 when there is none.
int64_t CanvasSchemaOf(const Reader& r);
// HasCanvas, else whether the body is whiteboard SVG; false when the body cannot be read.
bool IsWhiteboard(const Reader& r);

// The board the canvas map holds; never fails (odd values read as empty, unreadable keys are
// skipped). An empty board when there is no map.
Board CanvasFrom(const Reader& r);
// The board of a whiteboard SVG text. Errors: ErrNotWhiteboard for any other text;
// "notedoc: not a whiteboard\n<parse error>" (both identities kept) when the reader refuses it.
base::Result<Board> ParseBoard(std::string_view text);
// CanvasFrom when the document has a canvas map, else ParseBoard of the body (whose read error is
// returned as it is).
base::Result<Board> ReadCanvas(const Reader& r);
// ReadCanvas as the document stood at `heads`. Errors: those of the reads at heads.
base::Result<Board> ReadCanvasAt(const Doc& doc, const std::vector<crdt::ChangeHash>& heads);
// The text the note's file should hold: the SVG written from the canvas map; without one, the body
// rewritten in canonical form when it is a whiteboard, else the body as it is. Error: the body's
// read error.
base::Result<std::string> FileText(const Reader& r);

// Creates the canvas map ("v" 2 when bodyless, else 1; the header's title, kind and source) unless
// there is one. Errors: the CRDT's.
base::Result<void> InitCanvasAs(Doc& doc, bool bodyless, const canvas::Doc& header);

// Applies editor operations in order ("add", "set", "del", "restore", "doc"; other words ignored),
// each seeing the ones before it; writes only what differs. Returns whether anything changed.
// Errors: the CRDT's and the text splicer's; every pending edit is dropped then.
base::Result<bool> ApplyCanvasOps(Doc& doc, const std::vector<canvas::Op>& ops);

// ApplyCanvasOps for a caller that keeps the board: `board` must be what CanvasFrom reads of the
// document before the operations. It is brought in step by reading again only the elements the
// operations name, and the header, so that a few edits of a large board read a few elements. The
// same errors; `board` is left as it was then.
base::Result<bool> ApplyCanvasOpsTo(Doc& doc, const std::vector<canvas::Op>& ops, Board& board);

// Brings schema, body and root title in step with the canvas map and commits "canvas" (also what
// earlier writers left pending). False with no commit when there is no canvas map. Errors: those
// of reading the body and splicing it; nothing is committed and every pending edit is dropped.
base::Result<bool> SyncCanvas(Doc& doc, bool bodyless);

// What a caller that keeps the board knows of it: its SVG text (canvas::Marshal of the board
// CanvasFrom reads now) and its title, and the text the body holds, when known.
struct KnownBoard {
  std::string_view svg;
  std::string_view title;
  const std::string* body = nullptr;  // null: read from the document
};
struct CanvasSync {
  bool changed = false;
  bool body_is_svg = false;  // the body holds exactly `svg` now
};
// SyncCanvas from what the caller knows, so that no whole board is read or written again: only
// the body's lines that differ from the SVG are spliced. The same errors.
base::Result<CanvasSync> SyncCanvasTo(Doc& doc, bool bodyless, const KnownBoard& known);

// Gives a note whose body is whiteboard SVG its canvas map and syncs it (committed). False when
// there is a map already or the body is not a readable whiteboard. Errors: those of the writers.
base::Result<bool> EnsureCanvas(Doc& doc, bool bodyless);

// Takes in the SVG file as edited on disk: elements added, changed, removed (deleted now) or back
// again, the title, the definitions and the extra root attributes; pending, not committed. Returns
// whether anything changed. Errors: those of ParseBoard (nothing written) and of the writers (every
// pending edit dropped).
base::Result<bool> AbsorbCanvasText(Doc& doc, std::string_view text, bool bodyless);

// The fill step that writes a board into a document being built: the canvas map, its elements
// (then the deletions), and the root title = the header's title.
FillStep FillCanvas(std::vector<canvas::Element> elements, bool bodyless, canvas::Doc header);

// A new whiteboard note in one "create" change; its body is the SVG text, or empty when bodyless.
// `path`'s last element is the stored file name. Errors: those of the fill step.
base::Result<Doc> NewWhiteboard(const crdt::ActorId& actor, std::vector<canvas::Element> elements,
                                std::string_view path, bool bodyless, canvas::Doc header,
                                std::string_view folder);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_BOARD_H_
