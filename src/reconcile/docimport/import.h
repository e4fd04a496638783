// Importing a PDF file or a captured web page as a whiteboard note of locked page elements, one
// per page, stacked top to bottom with a gap of 24 units; each page's compact picture and page
// text index stored as attachments that the element names.
//
//   ImportOutcome out = ImportDocumentInBackground(vault, {.pdf = bytes, .source = ref,
//                                                  .file_name = "Plan.pdf", .plan = plan});
//   if (!out.err.ok()) show(out.err.error());     // coded: "[document.unreadable] ..."
//   open(out.path);                              // pages appear on it in order
//
// Thread safety: the callbacks are called from the import's own thread, never from a worker.
#ifndef TAVRY_RECONCILE_DOCIMPORT_IMPORT_H_
#define TAVRY_RECONCILE_DOCIMPORT_IMPORT_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "reconcile/docimport/document_vault.h"

namespace tavry::reconcile::docimport {

inline constexpr std::string_view kPageTextMedia = "application/vnd.tavry.pagetext";
inline constexpr std::string_view kPageTextExt = ".tavry-pagetext";
inline constexpr std::string_view kPictureExt = ".pdfpage";
// Units between two pages on the board.
inline constexpr double kPageGap = 24;

struct NotePlan {
  std::string path;  // vault-relative, ".svg", unique in its folder
  std::string text;  // an empty whiteboard of that title, kind "document" and that source
};

struct DocumentImport {
  std::string pdf;        // the whole file; must not be empty
  std::string source;     // where it came from; must not be empty
  bool captured = false;  // a captured web page: pages are cut to their content
  std::string file_name;  // for the title when the document has no plausible one
  // Required: the new note's path and text for the title and source.
  std::function<NotePlan(const std::string& title, const std::string& source)> plan;
  std::function<void(int done, int total)> progress;    // optional
  std::function<void(const base::Result<void>&)> done;  // optional; background imports only
};

// The whiteboard's path, once it was created, and the import's error: a preparation failure
// (then no path), or the pages' errors joined one a line.
struct ImportOutcome {
  std::string path;
  base::Result<void> err;
};

// Creates the planned note at its path or, when a note or file took that path since it was
// planned, at the first free "<name> N<ext>" from 2 beside it: what is there is never written
// over. Returns the path created. Errors: "reconcile: create %s: %w" (the vault's refusal),
// "reconcile: no free name beside %s" after kMaxNumbered taken names.
inline constexpr int kMaxNumbered = 1000;
base::Result<std::string> CreatePlanned(DocumentVault& vault, const NotePlan& plan);

// Prepares the import and converts every page on the calling thread; `done` is not called.
// Preparation errors: "reconcile: no document to import", "reconcile: a document import needs to
// say where it came from", "reconcile: a document import needs a plan", coded
// "document.unreadable" (wrapping the open error) and "document.no-pages", "reconcile: create %s:
// %w", "reconcile: %s was created but the index does not know it". Page errors: the conversion's,
// "reconcile: store page %d: %w", "reconcile: store the text of page %d: %w", "reconcile: add %d
// page(s): %w", the context's when the vault closed.
ImportOutcome ImportDocument(DocumentVault& vault, DocumentImport req);

// Prepares the import on the calling thread and converts the pages in a task the vault's close
// waits for, which then calls `done` with the pages' errors. Refused with the coded
// "document.vault-closing" when the vault is closing.
ImportOutcome ImportDocumentInBackground(DocumentVault& vault, DocumentImport req);

// Stores bytes as an attachment and returns its reference: "tavry-asset:", the address in
// lower-case hexadecimal and the normalised extension.
base::Result<std::string> ImportPageAsset(DocumentVault& vault, std::string_view bytes,
                                          std::string_view media, std::string_view ext);

// The processors this program may use, at most 4 and at least 1.
int DocImportWorkers();

}  // namespace tavry::reconcile::docimport

#endif  // TAVRY_RECONCILE_DOCIMPORT_IMPORT_H_
