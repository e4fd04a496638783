/*
 * Turns a note path into text or search hits by way of the stored projection. DocumentPages parses
 * the projection into sorted pages, PageIndex opens the attachment each page names under "ix" and
 * decodes it, and the callers then either join the texts or search them. Positions are counted in
 * code points throughout, because that is how an index ties its text to its boxes.
 */
#include "reconcile/docimport/page_text.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "canvas/pages.h"
#include "notedoc/board.h"
#include "vault/assets.h"

namespace tavry::reconcile::docimport {

namespace {

// Each decoded code point yields exactly one output element, so a position in the result is also a
// position in the original text. Upper-case "É" takes two bytes but one position.
std::u32string LowerRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune r = base::DecodeRune(s, i);
    out.push_back(base::ToLowerRune(r.rune));
    i += r.width;
  }
  return out;
}

}  // namespace

std::optional<std::vector<canvas::Element>> DocumentPages(const DocumentVault& vault,
                                                          std::string_view path) {
  std::optional<std::string> id = vault.IDForPath(path);
  if (!id) return std::nullopt;
  base::Result<std::string> projection = vault.Projection(*id);
  if (!projection.ok()) return std::nullopt;
  base::Result<notedoc::Board> board = notedoc::ParseBoard(*projection);
  if (!board.ok() || board->header.kind != "document") return std::nullopt;
  return canvas::SortPages(board->elements);
}

std::optional<std::string> PageIndexBytes(DocumentVault& vault, std::string_view ref) {
  // A malformed reference stops here, before OpenAsset is asked and a use could be recorded.
  if (ref.empty() || !vault::ParseAssetRef(ref)) return std::nullopt;
  base::Result<std::string> bytes = vault.OpenAsset(ref);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

std::optional<pagerender::Index> PageIndex(DocumentVault& vault, std::string_view ref) {
  std::optional<std::string> bytes = PageIndexBytes(vault, ref);
  if (!bytes) return std::nullopt;
  base::Result<pagerender::Index> ix = pagerender::UnmarshalIndex(*bytes);
  if (!ix.ok()) return std::nullopt;
  return std::move(*ix);
}

std::optional<std::string> PageText(DocumentVault& vault,
                                    const std::vector<canvas::Element>& pages) {
  std::string text;
  bool found = false;
  // Sorted here because a caller may pass pages in any order.
  for (const canvas::Element& page : canvas::SortPages(pages)) {
    std::optional<pagerender::Index> ix = PageIndex(vault, page.Get("ix"));
    if (!ix) continue;
    // Tests found rather than an empty text, so a page read with no text still counts: pages ""
    // and "x" give "\n\nx".
    if (found) text += "\n\n";
    text += ix->text;
    found = true;
  }
  if (!found) return std::nullopt;
  return text;
}

std::optional<std::string> NotePageText(DocumentVault& vault, std::string_view path) {
  std::optional<std::vector<canvas::Element>> pages = DocumentPages(vault, path);
  if (!pages) return std::nullopt;
  return PageText(vault, *pages);
}

// Knuth, Morris and Pratt over code points, starting afresh after each match so that matches
// never overlap.
std::vector<std::pair<size_t, size_t>> Occurrences(std::string_view text, std::string_view query) {
  std::vector<std::pair<size_t, size_t>> out;
  const std::u32string q = LowerRunes(query);
  if (q.empty()) return out;
  // fail[i] is the length of the longest proper prefix of q that also ends at i; "aaab" gives 0,
  // 1, 2, 0. In "aaaab" the fourth "a" mismatches at k = 3, falls back to 2 and matches again, so
  // the hit is (1, 5) without rereading text.
  std::vector<size_t> fail(q.size(), 0);
  for (size_t i = 1, k = 0; i < q.size(); ++i) {
    while (k > 0 && q[i] != q[k]) k = fail[k - 1];
    if (q[i] == q[k]) ++k;
    fail[i] = k;
  }
  const std::u32string t = LowerRunes(text);
  for (size_t i = 0, k = 0; i < t.size(); ++i) {
    while (k > 0 && t[i] != q[k]) k = fail[k - 1];
    if (t[i] == q[k]) ++k;
    if (k == q.size()) {
      out.emplace_back(i + 1 - q.size(), i + 1);
      k = 0;
    }
  }
  return out;
}

std::vector<DocumentHit> FindInDocument(DocumentVault& vault, std::string_view path,
                                        std::string_view query) {
  std::vector<DocumentHit> hits;
  const std::string q = base::ToLower(base::TrimSpace(query));
  if (q.empty()) return hits;
  std::optional<std::vector<canvas::Element>> pages = DocumentPages(vault, path);
  if (!pages) return hits;
  // Each page is searched alone, so a query that runs from one page into the next is not found.
  for (const canvas::Element& page : *pages) {
    std::optional<pagerender::Index> ix = PageIndex(vault, page.Get("ix"));
    if (!ix) continue;
    for (auto [start, end] : Occurrences(ix->text, q)) {
      auto [r, covered] = ix->Bounds(static_cast<int64_t>(start), static_cast<int64_t>(end));
      // A match without a covering box is dropped and does not count towards kMaxHits.
      if (!covered) continue;
      // Index boxes have y pointing up and the board has it pointing down: on a page 792 high
      // placed at 0, a box from 700 to 712 becomes y = 80, h = 12.
      const canvas::Frame f = canvas::PageBox(page, {r.left, r.bottom, r.right, r.top});
      hits.push_back({canvas::Ordinal(page), f.x, f.y, f.w, f.h});
      if (hits.size() == kMaxHits) return hits;
    }
  }
  return hits;
}

}  // namespace tavry::reconcile::docimport
