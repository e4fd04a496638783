// Document imports into a MemoryVault for the tests: a plan that files every import under
// "Imports/" as an empty document whiteboard, and the pages an import placed.
#ifndef TAVRY_RECONCILE_DOCIMPORT_IMPORT_TEST_UTIL_H_
#define TAVRY_RECONCILE_DOCIMPORT_IMPORT_TEST_UTIL_H_

#include <string>
#include <vector>

#include "canvas/element.h"
#include "canvas/pages.h"
#include "canvas/svg.h"
#include "reconcile/docimport/import.h"
#include "reconcile/docimport/memory_vault.h"

namespace tavry::reconcile::docimport::testing {

// "Imports/<title>.svg", an empty whiteboard of kind `kind` with that title and source.
inline NotePlan PlanAs(const std::string& title, const std::string& source,
                       const std::string& kind = "document") {
  canvas::Doc header;
  header.title = title;
  header.kind = kind;
  header.source = source;
  return {"Imports/" + title + ".svg", canvas::Marshal({}, header)};
}

inline DocumentImport Request(std::string pdf, std::string file_name = "Sample.pdf") {
  DocumentImport req;
  req.pdf = std::move(pdf);
  req.source = "tavry-asset:" + std::string(64, 'a') + ".pdf";
  req.file_name = std::move(file_name);
  req.plan = [](const std::string& title, const std::string& source) {
    return PlanAs(title, source);
  };
  return req;
}

// The live pages of the note at `path` in page order, as its live document holds them.
inline std::vector<canvas::Element> PagesOf(MemoryVault& vault, const std::string& path) {
  std::optional<std::string> id = vault.IDForPath(path);
  if (!id) return {};
  base::Result<notedoc::Board> board = vault.CanvasOf(*id);
  if (!board.ok()) return {};
  return canvas::SortPages(board->elements);
}

}  // namespace tavry::reconcile::docimport::testing

#endif  // TAVRY_RECONCILE_DOCIMPORT_IMPORT_TEST_UTIL_H_
