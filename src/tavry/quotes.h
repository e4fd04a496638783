// Quotations of marked passages of imported documents: the text a highlight mark covers, and the
// Markdown block that carries it into the capture note with a link back to the mark.
//
// Thread safety: any thread.
#ifndef TAVRY_TAVRY_QUOTES_H_
#define TAVRY_TAVRY_QUOTES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

inline const base::Error ErrNoTextToQuote =
    base::Error::New("reconcile: that mark has no text to quote");

struct MarkQuote {
  std::string text;
  int64_t page = 0;  // the page's number; 0 when it has none
  std::string mark;
};

// The page text the highlight `mark` of the document whiteboard at `path` covers: the span it
// names in the text index of the page it is anchored to. ErrNoTextToQuote for a mark that is no
// highlight, names no span, is on no page with a readable index, or covers nothing; the board's
// read error.
base::Result<MarkQuote> QuoteMarkOf(reconcile::Coordinator& c, const std::string& path,
                                    const std::string& mark);

// The wiki-link target of a vault path: its link segments joined with "/".
std::string LinkTargetFor(std::string_view path);

// The quotation's block: each line of the text (trailing white space cut) after "> ", then ">",
// then "> — " and the link to the mark, "|<name>, p. <page>" inside it from page 1 on; no line
// feed after the link.
std::string QuoteBlock(std::string_view text, std::string_view target, int64_t page,
                       std::string_view mark);

}  // namespace tavry

#endif  // TAVRY_TAVRY_QUOTES_H_
