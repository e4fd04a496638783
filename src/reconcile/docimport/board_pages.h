// The engine's page edits of a whiteboard's live document, shared by every DocumentVault: each
// makes sure the document keeps its board as a canvas map, applies its operations and, when
// anything changed, brings the body in step and commits.
//
// Thread safety: none; the caller holds the engine's lock for the whole call.
#ifndef TAVRY_RECONCILE_DOCIMPORT_BOARD_PAGES_H_
#define TAVRY_RECONCILE_DOCIMPORT_BOARD_PAGES_H_

#include <vector>

#include "base/result.h"
#include "canvas/element.h"
#include "notedoc/board.h"
#include "reconcile/docimport/document_vault.h"

namespace tavry::reconcile::docimport {

// The "add" operations of the pages. Error: "reconcile: AddPages was given a %q" when an element
// is not a page.
base::Result<std::vector<canvas::Op>> PageAddOps(const std::vector<canvas::Element>& pages);

// The "set" operations giving "ix" and "ocr" to every page of `board` that is still live, a page,
// unread and at the index it was read from; the others are dropped.
std::vector<canvas::Op> PageTextOps(const notedoc::Board& board,
                                    const std::vector<PageTextSet>& sets);

// Adds the pages as new elements; whether anything changed (and was committed). Error:
// "reconcile: AddPages was given a %q" when an element is not a page, before anything is applied.
base::Result<bool> AddPagesTo(notedoc::Doc& doc, const std::vector<canvas::Element>& pages);

// Sets "ix" and "ocr" of every page that is still live, a page, unread and at the index it was
// read from; the others are dropped. Whether anything changed (and was committed).
base::Result<bool> SetPageTextIn(notedoc::Doc& doc, const std::vector<PageTextSet>& sets);

// The board the document holds, its canvas map made first when it had none.
base::Result<notedoc::Board> CanvasIn(notedoc::Doc& doc);

}  // namespace tavry::reconcile::docimport

#endif  // TAVRY_RECONCILE_DOCIMPORT_BOARD_PAGES_H_
