/*
 * Builds the Markdown that carries a quoted passage into a note: LinkTargetFor gives the wiki-link
 * target, which QuoteBlock places after the quoted lines.
 */
#include "tavry/service/quotes.h"

#include <fmt/format.h>

#include "notefile/notefile.h"

namespace tavry {

std::string LinkTargetFor(std::string_view path) {
  std::string out;
  for (const std::string& segment : notefile::LinkSegments(path)) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::string QuoteBlock(std::string_view text, std::string_view target, int64_t page,
                       std::string_view mark) {
  // Text of nothing but white space becomes empty here, and the loop below still writes one "> "
  // line for it.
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
  // Without a page number the link has no display text.
  if (page < 1) return out + fmt::format("[[{}#{}]]", target, mark);
  return out + fmt::format("[[{}#{}|{}, p. {}]]", target, mark, notefile::BaseName(target), page);
}

}  // namespace tavry
