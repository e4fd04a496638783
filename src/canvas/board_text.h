// The searchable text of a board, its title and the quick test whether a note's text is a board.
//
//   IsWhiteboard("<?xml version=\"1.0\"?>\n<svg xmlns=...>")   // true
//   ExtractTitle(file_text)                                    // "Roadmap"
//   IndexText(file_text)   // "Roadmap\nShip it\n[[Plan]]\n": title, texts, links as wiki links
//
// Pure functions; none reports an error.
#ifndef TAVRY_CANVAS_BOARD_TEXT_H_
#define TAVRY_CANVAS_BOARD_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "canvas/element.h"

namespace tavry::canvas {

// The title (when not empty), then for each live element in canonical order its "tx" (for kinds
// text, prose, rect and ellipse) and its "link" as "[[link]]" unless the link is external; each
// followed by a line feed.
std::string IndexTextOf(const std::vector<Element>& elements, const Doc& doc);

// IndexTextOf the board read from `text`; "" when it does not read.
std::string IndexText(std::string_view text);

// The first "title" directly inside an "svg" root, trimmed; "" when the first element is not
// "svg", there is no such title, or the XML does not read up to it.
std::string ExtractTitle(std::string_view text);

// True when the first tag of `text`, after white space, byte-order marks, declarations, comments
// and a document type, is "<svg" followed by white space, "/", ">" or the end. Reads no further.
bool IsWhiteboard(std::string_view text);

}  // namespace tavry::canvas

#endif  // TAVRY_CANVAS_BOARD_TEXT_H_
