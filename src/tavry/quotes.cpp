/*
 * Turns a highlight on a note's board into quoted text and formats it as a Markdown block that
 * links back to the mark. QuoteMarkOf goes from the highlight to its page, then to the page's
 * stored text index, and cuts the marked span out of that text. LinkTargetFor and QuoteBlock are
 * pure string steps that build the link and the block.
 */
#include "tavry/quotes.h"

#include <fmt/format.h>

#include <algorithm>

#include "canvas/highlight.h"
#include "canvas/pages.h"
#include "notefile/notefile.h"
#include "pagerender/index.h"
#include "reconcile/coordinator/asset_files.h"
#include "tavry/asset_read.h"
#include "textdiff/diff.h"

namespace tavry {
namespace {

// A page's text index is a few characters' boxes per character of the page: larger ones are
// not an index this program wrote.
constexpr int64_t kMaxIndexBytes = int64_t{64} << 20;

base::Result<pagerender::Index> PageIndexOf(reconcile::Coordinator& c, std::string_view ref) {
  std::optional<vsync::AssetRef> asset = reconcile::AssetRefOf(ref);
  if (!asset || !c.HasAssetWhole(*asset)) return ErrNoTextToQuote;
  TAVRY_ASSIGN_OR_RETURN(reconcile::Coordinator::OpenedAsset opened, c.OpenAsset(*asset));
  // The size is checked before the read, so an oversized asset is never loaded into memory;
  // exactly 64 MiB still passes.
  if (opened.size > kMaxIndexBytes) return ErrNoTextToQuote;
  TAVRY_ASSIGN_OR_RETURN(std::string bytes, ReadWholeAsset(opened));
  return pagerender::UnmarshalIndex(bytes);
}

}  // namespace

base::Result<MarkQuote> QuoteMarkOf(reconcile::Coordinator& c, const std::string& path,
                                    const std::string& mark) {
  TAVRY_ASSIGN_OR_RETURN(notedoc::Board board, c.NoteBoard(path));
  // Elements that are no longer live are passed over, so a deleted highlight or page counts as not
  // found.
  auto find = [&](std::string_view id, std::string_view kind) -> const canvas::Element* {
    for (const canvas::Element& e : board.elements) {
      if (e.Live() && e.id == id && e.kind == kind) return &e;
    }
    return nullptr;
  };
  const canvas::Element* highlight = find(mark, "highlight");
  const canvas::MarkSpan span = highlight ? canvas::Span(*highlight) : canvas::MarkSpan{};
  const canvas::Element* page = highlight ? find(highlight->Get("anc"), "page") : nullptr;
  if (!span.valid || page == nullptr) return ErrNoTextToQuote;
  auto index = PageIndexOf(c, page->Get("ix"));
  // Whatever kept the index from loading, the caller sees the same ErrNoTextToQuote.
  if (!index.ok()) return ErrNoTextToQuote;
  // The span is applied to code points, not UTF-8 bytes, so a cut cannot split a character.
  const std::u32string text = textdiff::ToCodePoints(index->text);
  // The end is clamped to the text first, then the start to that end, so the length below cannot
  // underflow. With 10 code points, a span of 8 to 15 becomes 8 to 10 and yields two.
  const auto end = std::min<size_t>(static_cast<size_t>(span.end), text.size());
  const auto start = std::min<size_t>(static_cast<size_t>(span.start), end);
  if (start == end) return ErrNoTextToQuote;
  return MarkQuote{textdiff::ToUTF8(std::u32string_view(text).substr(start, end - start)),
                   canvas::Ordinal(*page), mark};
}

std::string LinkTargetFor(std::string_view path) {
  std::string out;
  for (const std::string& segment : notefile::LinkSegments(path)) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

// Trailing blanks and newlines are dropped, while blank lines inside stay quoted. "a\n\nb\n" gives
// the lines "> a", "> ", "> b" and ">", then the link line, which has no final newline. Empty text
// still yields one "> " line.
std::string QuoteBlock(std::string_view text, std::string_view target, int64_t page,
                       std::string_view mark) {
  const size_t last = text.find_last_not_of(" \t\r\n");
  text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
  std::string out;
  for (size_t from = 0;;) {
    const size_t lf = text.find('\n', from);
    out += "> ";
    out += text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    out += '\n';
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  out += ">\n> \u2014 ";
  // A page below 1 means no page number to show, so the link goes without a label.
  if (page < 1) return out + fmt::format("[[{}#{}]]", target, mark);
  return out + fmt::format("[[{}#{}|{}, p. {}]]", target, mark, notefile::BaseName(target), page);
}

}  // namespace tavry
