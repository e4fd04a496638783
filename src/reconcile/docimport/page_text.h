// Reading the text of imported documents back from their page text indexes: the whole text for
// indexing, and the places on the board where a searched text occurs. Works on the note's stored
// projection and stored attachments only; changes nothing but the attachments' use records.
//
//   std::optional<std::string> text = NotePageText(vault, "Inbox/Scan.svg");
//   std::vector<DocumentHit> hits = FindInDocument(vault, "Inbox/Scan.svg", "Total");
//
// No failure is an error: an unknown note, a note that is no document, an attachment not held
// here or an index that does not decode reads as nothing, and the other pages are still read.
// Thread safety: any thread, any number at once; no engine lock is taken.
#ifndef TAVRY_RECONCILE_DOCIMPORT_PAGE_TEXT_H_
#define TAVRY_RECONCILE_DOCIMPORT_PAGE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/element.h"
#include "pagerender/index.h"
#include "reconcile/docimport/document_vault.h"
#include "vault/providers.h"

namespace tavry::reconcile::docimport {

inline constexpr size_t kMaxHits = 500;

// One place of a searched text: the page's number and a rectangle in board units, y down. JSON
// keys "page", "x", "y", "w", "h".
struct DocumentHit {
  int64_t page = 0;
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const DocumentHit&, const DocumentHit&) = default;
};

// The live page elements of a whiteboard of document kind "document", from its stored
// projection, in page-number order; nothing for anything else.
std::optional<std::vector<canvas::Element>> DocumentPages(const DocumentVault& vault,
                                                          std::string_view path);

// The stored bytes of a page text index, its use recorded; nothing for a reference that is not
// an attachment reference or an attachment not held here.
std::optional<std::string> PageIndexBytes(DocumentVault& vault, std::string_view ref);
std::optional<pagerender::Index> PageIndex(DocumentVault& vault, std::string_view ref);

// The pages' texts in page order, two line feeds between pages read; a page whose index cannot
// be read is left out. Nothing when no page was read.
std::optional<std::string> PageText(DocumentVault& vault,
                                    const std::vector<canvas::Element>& pages);
// PageText of the document at `path`.
std::optional<std::string> NotePageText(DocumentVault& vault, std::string_view path);

// Where `query`, already lower-cased, occurs in `text` lower-cased code point by code point:
// code point positions (start, end), not overlapping, in text order; none for an empty query.
// Linear in the lengths of both.
std::vector<std::pair<size_t, size_t>> Occurrences(std::string_view text, std::string_view query);

// The first kMaxHits places of the query, trimmed and lower-cased, in page and text order.
std::vector<DocumentHit> FindInDocument(DocumentVault& vault, std::string_view path,
                                        std::string_view query);

// The vault's provider of page text, answering for the imported documents of one vault, which
// must outlive it.
class PageTextProvider : public vault::NotePageText {
 public:
  explicit PageTextProvider(DocumentVault& vault) : vault_(vault) {}
  std::optional<std::string> PageText(const std::string& path) override {
    return docimport::NotePageText(vault_, path);
  }

 private:
  DocumentVault& vault_;
};

}  // namespace tavry::reconcile::docimport

#endif  // TAVRY_RECONCILE_DOCIMPORT_PAGE_TEXT_H_
