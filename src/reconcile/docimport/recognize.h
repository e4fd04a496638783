// Recognition passes over a vault: the pages of imported documents that are scans are read by
// the text recogniser, and each gets a text index holding its own text followed by what was
// read, and the recogniser's name in "ocr" so that it is never read again.
//
//   PassOutcome pass = RecognizePagesIn(vault, ctx, {}, 10, nullptr, {"tmpl", &model, {}});
//   log(pass.progress.done, pass.progress.left);   // pages read, pages still waiting
//
// A pass never stops at an error: it is kept ("%s page %s: %w" of the note's path and the page's
// number, "%s: %w" when writing the results fails) and the pass goes on. Pages whose picture or
// index is not held here are tried again in a later pass; pages judged not scanned are
// remembered in the vault's OcrNotScans until it closes.
//
// Thread safety: a pass runs on its caller's thread, counted by the vault; SetPageText drops a
// late or second result for the same page, so passes may overlap.
#ifndef TAVRY_RECONCILE_DOCIMPORT_RECOGNIZE_H_
#define TAVRY_RECONCILE_DOCIMPORT_RECOGNIZE_H_

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "ocr/reader.h"
#include "reconcile/docimport/document_vault.h"

namespace tavry::reconcile::docimport {

struct PageReader {
  std::string name;  // recorded on every page it read
  const ocr::Model* model = nullptr;
  ocr::Params params;
};

struct OCRProgress {
  int done = 0;  // pages read and stored
  int left = 0;  // pages that qualified but were not read
};

struct PassOutcome {
  OCRProgress progress;
  base::Result<void> err;
};

// One pass over the notes at `paths` (those the index knows, in that order), or over every note
// when none is given. `limit` bounds the pages read (0: none); `stop`, when given, is asked
// before each page and a yes leaves it. Errors: "reconcile: RecognizePages needs a model and its
// name", "reconcile: the vault is closing"; a read-only vault reads nothing and reports nothing.
PassOutcome RecognizePagesIn(DocumentVault& vault, const base::Context& ctx,
                             const std::vector<std::string>& paths, int limit,
                             const std::function<bool()>& stop, const PageReader& reader);

// The number of pages waiting to be read while ctx lasts; judges pages as a pass would.
int ScansWaiting(DocumentVault& vault, const base::Context& ctx);

}  // namespace tavry::reconcile::docimport

#endif  // TAVRY_RECONCILE_DOCIMPORT_RECOGNIZE_H_
