/*
 * Turns imported pages and recognised page text into canvas operations and applies them to a
 * note's document. AddPagesTo and SetPageTextIn both ensure the canvas and then go through Apply,
 * which syncs the document once something changed. PageAddOps and PageTextOps only build
 * operations and alter no document.
 */
#include "reconcile/docimport/board_pages.h"

#include <map>

#include "base/quote.h"

namespace tavry::reconcile::docimport {

namespace {

// Whiteboards made by import keep their SVG as the body.
constexpr bool kBodyless = false;

// False means nothing changed, and SyncCanvas is then skipped. Its error comes after the
// operations were applied, so a caller must not take the document as untouched.
base::Result<bool> Apply(notedoc::Doc& doc, const std::vector<canvas::Op>& ops) {
  if (ops.empty()) return false;
  base::Result<bool> changed = notedoc::ApplyCanvasOps(doc, ops);
  if (!changed.ok() || !*changed) return changed;
  base::Result<bool> synced = notedoc::SyncCanvas(doc, kBodyless);
  if (!synced.ok()) return synced.error();
  return true;
}

}  // namespace

base::Result<std::vector<canvas::Op>> PageAddOps(const std::vector<canvas::Element>& pages) {
  std::vector<canvas::Op> ops;
  ops.reserve(pages.size());
  for (const canvas::Element& e : pages) {
    // One element of another kind fails the whole call, so no partial list is returned.
    if (e.kind != "page") {
      return base::Error::New("reconcile: AddPages was given a " + base::Quote(e.kind));
    }
    canvas::Op op;
    op.op = "add";
    op.id = e.id;
    op.kind = e.kind;
    op.z = e.z;
    op.props = e.props;
    ops.push_back(std::move(op));
  }
  return ops;
}

base::Result<bool> AddPagesTo(notedoc::Doc& doc, const std::vector<canvas::Element>& pages) {
  // Built before the canvas is ensured, so a wrong element leaves the document as it was.
  base::Result<std::vector<canvas::Op>> ops = PageAddOps(pages);
  if (!ops.ok()) return ops.error();
  base::Result<bool> ensured = notedoc::EnsureCanvas(doc, kBodyless);
  if (!ensured.ok()) return ensured.error();
  return Apply(doc, *ops);
}

std::vector<canvas::Op> PageTextOps(const notedoc::Board& board,
                                    const std::vector<PageTextSet>& sets) {
  std::map<std::string, canvas::Element, std::less<>> live;
  // Elements no longer live are absent from the map, so a set naming one is skipped below.
  for (canvas::Element& e : canvas::Live(board.elements)) live.emplace(e.id, std::move(e));
  std::vector<canvas::Op> ops;
  for (const PageTextSet& s : sets) {
    auto it = live.find(s.element);
    // A page deleted, re-imported or read meanwhile keeps what it has now.
    if (it == live.end() || it->second.kind != "page" || !it->second.Get("ocr").empty() ||
        it->second.Get("ix") != s.was) {
      continue;
    }
    canvas::Op op;
    op.op = "set";
    op.id = s.element;
    // Both properties go in one operation. A non-empty reader in "ocr" makes later calls skip this
    // page.
    op.props = {{"ix", s.index}, {"ocr", s.reader}};
    ops.push_back(std::move(op));
  }
  return ops;
}

base::Result<bool> SetPageTextIn(notedoc::Doc& doc, const std::vector<PageTextSet>& sets) {
  base::Result<bool> ensured = notedoc::EnsureCanvas(doc, kBodyless);
  if (!ensured.ok()) return ensured.error();
  // The board is read from the document at this moment, so a set made for index "A" is dropped if
  // the page now has "B".
  return Apply(doc, PageTextOps(notedoc::CanvasFrom(doc), sets));
}

// Takes a mutable document because ensuring the canvas may alter it, even though the caller only
// wants to read the board.
base::Result<notedoc::Board> CanvasIn(notedoc::Doc& doc) {
  base::Result<bool> ensured = notedoc::EnsureCanvas(doc, kBodyless);
  if (!ensured.ok()) return ensured.error();
  return notedoc::CanvasFrom(doc);
}

}  // namespace tavry::reconcile::docimport
