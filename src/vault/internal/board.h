// The whiteboard facts the link side needs of a note's text: whether it is a board file, its
// searchable text and its title.
//
// This is a seam: the whiteboard package provides these three functions, and until it lands here
// no text is taken for a board, so a board's file text is indexed as it stands and has no title.
#ifndef TAVRY_VAULT_INTERNAL_BOARD_H_
#define TAVRY_VAULT_INTERNAL_BOARD_H_

#include <string>
#include <string_view>

namespace tavry::vault::internal {

bool IsWhiteboardText(std::string_view text);
// REQUIRES: IsWhiteboardText(text).
std::string BoardIndexText(std::string_view text);
// REQUIRES: IsWhiteboardText(text).
std::string BoardTitle(std::string_view text);

}  // namespace tavry::vault::internal

#endif  // TAVRY_VAULT_INTERNAL_BOARD_H_
