// Imported documents: the document whiteboards made from PDFs and scans, the passages their
// highlights quote, what a note's embed of a PDF shows, and titles proposed for scanned
// documents from the text recognised on their first page.
//
//   PDFDetails d = vault.documents().PDFDetails("tavry-asset:ab12....pdf");
//   auto quote = vault.documents().QuoteMark("Scans/Letter.svg", mark);
//
// Thread safety: any thread while the vault is open; the PDF memo is kept under its own lock.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_IMPORTED_DOCS_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_IMPORTED_DOCS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "canvas/element.h"
#include "reconcile/coordinator/doc_quotes.h"
#include "reconcile/coordinator/pdf_details.h"
#include "reconcile/engine/live_doc.h"
#include "vsync/docstore/assets.h"

namespace tavry::reconcile {

class AssetStore;
class NoteReads;
class PictureWork;
struct VaultContext;

// A title proposed for a scanned document, beside the one it has.
struct ScannedTitle {
  std::string proposed;
  std::string present;
};

class ImportedDocs {
 public:
  // All outlive the facet.
  ImportedDocs(VaultContext& cx, NoteReads& notes, AssetStore& assets, PictureWork& pictures)
      : cx_(cx), notes_(notes), assets_(assets), pictures_(pictures) {}
  ImportedDocs(const ImportedDocs&) = delete;
  ImportedDocs& operator=(const ImportedDocs&) = delete;

  // ---- Document whiteboards (doc_quotes.cpp) ----
  // The text the highlight `mark` of the document whiteboard at `rel` covers: its span, in code
  // points, of the text index of the page or picture it lies on, with the page's number (0 on a
  // picture). ErrNoTextToQuote for every failure: no such whiteboard or live mark, an invalid
  // span or one past the text's end, an anchor that is no live page or picture, an index that is
  // missing, unreadable or past kMaxIndexBytes.
  base::Result<Quote> QuoteMark(const std::string& rel, const std::string& mark);
  // The number of the live page element `page`; ErrNoTextToQuote for none.
  base::Result<int64_t> PageOrdinal(const std::string& rel, const std::string& page);
  // The text of a document whiteboard's pages from their page text indexes, in page order, a
  // blank line between pages; pages without text are left out. Nothing when no page has text.
  std::optional<std::string> PageText(const std::vector<canvas::Element>& elements);

  // ---- Embedded PDFs (pdf_embeds.cpp) ----
  // What the embed of `target` shows; all empty when it is no attachment reference. The page
  // count is the page elements of the PDF's document whiteboard when the index knows it and it
  // has any, else the pages of the PDF held here (up to kMaxPDFBytes, counted once), else 0.
  // Never fails.
  reconcile::PDFDetails PDFDetails(std::string_view target);
  // The vault path of the document whiteboard imported from the PDF `target` names.
  std::optional<std::string> DocumentFrom(std::string_view target);
  // The PDF's first page as SVG, its images at reduce level 2. Errors: "reconcile: %q is not a
  // reference"; the manifest's; ErrPDFNotHere past kMaxPDFBytes or when not held whole; the
  // store's, OpenVector's and the page's; ErrPDFNoPages.
  base::Result<std::string> PDFFirstPage(std::string_view target);

  // ---- Titles of scanned documents (scan_titles.cpp) ----
  // A title for the document whiteboard at `rel` from the recognised text of its first page
  // (empty without a recognised first page, a readable text index or a line that reads as a
  // title), and the board's present title (empty for a path without a readable whiteboard).
  // Never fails.
  ScannedTitle ScanTitle(const std::string& rel);
  // Gives the whiteboard at `rel` the trimmed `title` when it is not blank, differs from
  // `expected` and the board's title is still exactly `expected` (LiveNotes::RetitleIf, counted as
  // a background handler). False with no error for an unknown path or a closing vault.
  Retitled RetitleDocument(const std::string& rel, const std::string& expected,
                           std::string_view title);

 private:
  // The document whiteboard showing the PDF, from the map of whiteboards to their sources, built
  // again when the set of whiteboard notes changed.
  std::optional<DocSource> DocumentFrom(const vsync::AssetRef& pdf);
  // The page count of the PDF held here whole, of `size` bytes by its manifest; 0 when it is not
  // held, too large or does not open.
  int64_t PDFPagesHere(int64_t size, const vsync::AssetRef& pdf);
  // The whole PDF; ErrPDFNotHere past kMaxPDFBytes; the store's errors.
  base::Result<std::string> PDFBytes(const vsync::AssetRef& pdf);
  // The elements of the whiteboard at `rel`; ErrNoTextToQuote for a path without one.
  base::Result<std::vector<canvas::Element>> DocumentElements(const std::string& rel);

  VaultContext& cx_;
  NoteReads& notes_;
  AssetStore& assets_;
  PictureWork& pictures_;
  PDFState pdf_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_IMPORTED_DOCS_H_
