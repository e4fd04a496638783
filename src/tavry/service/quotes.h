// Quotations of marked passages of imported documents: the text a highlight mark covers, and the
// Markdown block that carries it into the capture note with a link back to the mark.
//
// Thread safety: any thread.
#ifndef TAVRY_TAVRY_SERVICE_QUOTES_H_
#define TAVRY_TAVRY_SERVICE_QUOTES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tavry {

// The wiki-link target of a vault path: its link segments joined with "/".
std::string LinkTargetFor(std::string_view path);

// The quotation's block: each line of the text (trailing white space cut) after "> ", then ">",
// then "> — " and the link to the mark, "|<name>, p. <page>" inside it from page 1 on; no line
// feed after the link.
std::string QuoteBlock(std::string_view text, std::string_view target, int64_t page,
                       std::string_view mark);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_QUOTES_H_
