/*
 * Turns a highlight on a document whiteboard into its quoted text, and gathers the text of a whole
 * document. QuoteMark goes from the board to the live highlight, from there to the page or picture
 * it is anchored to, then to that one's text index, out of which the span is cut; a failure at any
 * of these steps comes back as ErrNoTextToQuote. PageOrdinal uses the same element lookup, while
 * PageText works on elements its caller already has. The ReadWholeAsset overloads stand apart and
 * share one strict read of an opened attachment.
 */
#include "reconcile/coordinator/doc_quotes.h"

#include "base/trim_space.h"
#include "base/utf8.h"
#include "canvas/highlight.h"
#include "canvas/pages.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/imported_docs.h"
#include "reconcile/coordinator/assets/picture_work.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::reconcile {

namespace {

// The result points into `elements`, which must outlive it and stay unchanged. An empty id is
// refused first, so a highlight without an anchor matches nothing.
const canvas::Element* LiveOfKind(const std::vector<canvas::Element>& elements, std::string_view id,
                                  std::string_view kind) {
  if (id.empty()) return nullptr;
  for (const canvas::Element& e : elements) {
    if (e.Live() && e.id == id && e.kind == kind) return &e;
  }
  return nullptr;
}

// Code points [start, end) of `text`, each invalid byte one of them; nothing when `end` lies
// past its end.
std::optional<std::string> RuneSlice(std::string_view text, int64_t start, int64_t end) {
  // `start` must not be greater than `end`: `from` would still be npos when `end` is reached, and
  // substr would throw.
  size_t from = std::string_view::npos;
  int64_t at = 0;
  for (size_t i = 0;; ++at) {
    if (at == start) from = i;
    // Tested before the end of the text, so that `end` may equal its length: for "ok", 0 to 2
    // gives "ok" and 0 to 3 gives nothing.
    if (at == end) return std::string(text.substr(from, i - from));
    if (i >= text.size()) return std::nullopt;
    i += base::DecodeRune(text, i).width;
  }
}

// Exactly `size` bytes from the reader and then its end.
template <typename Reader>
base::Result<std::string> ReadExactly(Reader& reader, int64_t size) {
  // A negative size would become a huge one in the cast below.
  if (size < 0) return ErrAssetDamaged;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    TAVRY_ASSIGN_OR_RETURN(
        size_t n, reader.Read(reinterpret_cast<uint8_t*>(bytes.data()) + got, bytes.size() - got));
    if (n == 0) return ErrAssetDamaged;
    got += n;
  }
  // Asks for one byte more than the size, since data left over means damage just as a short read
  // does.
  uint8_t extra = 0;
  TAVRY_ASSIGN_OR_RETURN(size_t more, reader.Read(&extra, 1));
  if (more != 0) return ErrAssetDamaged;
  return bytes;
}

}  // namespace

base::Result<std::string> ReadWholeAsset(AssetStore::OpenedAsset& asset) {
  return ReadExactly(asset.reader, asset.size);
}

base::Result<std::string> ReadWholeAsset(DisplayAsset& asset) {
  return ReadExactly(asset.reader, asset.size);
}

base::Result<std::vector<canvas::Element>> ImportedDocs::DocumentElements(const std::string& rel) {
  auto board = notes_.NoteBoard(rel);
  if (!board.ok()) return ErrNoTextToQuote;
  return std::move(board->elements);
}

base::Result<Quote> ImportedDocs::QuoteMark(const std::string& rel, const std::string& mark) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<canvas::Element> elements, DocumentElements(rel));
  const canvas::Element* highlight = LiveOfKind(elements, mark, "highlight");
  if (highlight == nullptr) return ErrNoTextToQuote;
  const canvas::MarkSpan span = canvas::Span(*highlight);
  if (!span.valid) return ErrNoTextToQuote;
  const std::string_view anchor = highlight->Get("anc");
  std::string ref;
  // Stays 0 for a mark on a picture, which has no page number.
  int64_t page_number = 0;
  if (const canvas::Element* page = LiveOfKind(elements, anchor, "page")) {
    ref = std::string(page->Get("ix"));
    page_number = canvas::Ordinal(*page);
  } else if (const canvas::Element* picture = LiveOfKind(elements, anchor, "image")) {
    auto note = cx_.index.IDForPath(rel);
    // A page names its index itself, but a picture's has to be asked for by note and source.
    if (note) ref = cx_.seams.picture_text(*note, std::string(picture->Get("src")));
  }
  std::optional<std::string> bytes = pictures_.PageIndexBytes(ref);
  if (!bytes) return ErrNoTextToQuote;
  auto index = pagerender::UnmarshalIndex(*bytes);
  if (!index.ok()) return ErrNoTextToQuote;
  // Spans count code points, not bytes: 0 to 10 of "Café crème" covers 12 bytes.
  std::optional<std::string> text = RuneSlice(index->text, span.start, span.end);
  if (!text) return ErrNoTextToQuote;
  return Quote{*std::move(text), page_number, mark};
}

base::Result<int64_t> ImportedDocs::PageOrdinal(const std::string& rel, const std::string& page) {
  TAVRY_ASSIGN_OR_RETURN(std::vector<canvas::Element> elements, DocumentElements(rel));
  const canvas::Element* found = LiveOfKind(elements, page, "page");
  if (found == nullptr) return ErrNoTextToQuote;
  return canvas::Ordinal(*found);
}

std::optional<std::string> ImportedDocs::PageText(const std::vector<canvas::Element>& elements) {
  std::string out;
  for (const canvas::Element& page : canvas::SortPages(elements)) {
    std::optional<std::string> text = pictures_.PageIndexText(page.Get("ix"));
    // Blank pages are passed over before the separator is added, so "a", " " and "b" join with a
    // single empty line between "a" and "b".
    if (!text || base::TrimSpace(*text).empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += *text;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tavry::reconcile
