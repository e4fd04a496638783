// Recognisers for the line shapes the heading and block scanners share. Each gives what the
// equivalent pattern would match, without a regular-expression engine on every line.
#ifndef TAVRY_WIKILINK_INTERNAL_LINE_SYNTAX_H_
#define TAVRY_WIKILINK_INTERNAL_LINE_SYNTAX_H_

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavry::wikilink::internal {

struct HeadingMarks {
  int level;   // the number of "#"
  size_t end;  // byte just past the marks and the blanks after them
};

// "^\x{FEFF}?( {0,3})(#{1,6})(?:[ \t]+|$)".
std::optional<HeadingMarks> MatchHeadingMarks(std::string_view line);

// The raw heading text after the marks: trailing blanks and CRs dropped, then a closing run of "#"
// that follows a blank (or stands alone), then trailing blanks again.
std::string_view RawHeadingText(std::string_view rest);

// "^[ \t]*(?:[-*+]|\d+[.)])[ \t]+" with ASCII digits: the byte just past the match.
std::optional<size_t> MatchListItem(std::string_view line);

struct BlockMark {
  size_t start;         // the blank before the "^", or the "^" at the line start
  std::string_view id;  // the id after the "^"
};

// "(^|[ \t])\^([A-Za-z0-9-]+)[ \t]*$".
std::optional<BlockMark> MatchBlockMark(std::string_view line);

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_LINE_SYNTAX_H_
