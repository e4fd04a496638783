// Titles for scanned documents: proposed from the recognised text of the first page, and set
// only while the document still has the title the proposal was made against.
#include "base/trim_space.h"
#include "canvas/pages.h"
#include "pageocr/title.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {

// Tells three outcomes apart: both titles empty when there is no such note or it is no board, only
// the present title when nothing can be proposed, and both when the first page's index yields a
// title.
ScannedTitle ImportedDocs::ScanTitle(const std::string& rel) {
  auto note = cx_.index.IDForPath(rel);
  if (!note) return {};
  auto frame = cx_.docs->slots().Projection(*note);
  if (!frame.ok()) return {};
  auto content = ProjectionContent(
      std::string_view(reinterpret_cast<const char*>(frame->data()), frame->size()));
  if (!content.ok() || !content->board) return {};
  // Set before the remaining checks, so each early return from here on still reports the present
  // title.
  ScannedTitle out{"", content->board->header.title};
  if (content->board->header.kind != "document") return out;
  const std::vector<canvas::Element> pages = canvas::SortPages(content->board->elements);
  // Only the first page in sorted order counts. If it was not recognised, later pages are not
  // tried.
  if (pages.empty() || pages.front().Get("ocr").empty()) return out;
  std::optional<std::string> bytes = pictures_.PageIndexBytes(pages.front().Get("ix"));
  if (!bytes) return out;
  auto index = pagerender::UnmarshalIndex(*bytes);
  if (!index.ok()) return out;
  out.proposed = pageocr::Title(*index);
  return out;
}

Retitled ImportedDocs::RetitleDocument(const std::string& rel, const std::string& expected,
                                       std::string_view title) {
  const std::string trimmed(base::TrimSpace(title));
  // Blank or unchanged titles stop here, before the note is even looked up.
  if (trimmed.empty() || trimmed == expected) return {};
  auto note = cx_.index.IDForPath(rel);
  if (!note) return {};
  Retitled out;
  // The comparison with the current title is left to RetitleIf, inside the handler. If Run returns
  // false, the result is empty, with no retitling reported.
  if (!cx_.handlers.Run([&] { out = cx_.engine->live().RetitleIf(expected, trimmed, *note); }))
    return {};
  return out;
}

}  // namespace tavry::reconcile
