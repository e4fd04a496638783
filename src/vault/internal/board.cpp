/*
 * Answers false for every text, so callers that check first never reach the other two.
 */
#include "vault/internal/board.h"

namespace tavry::vault::internal {

bool IsWhiteboardText(std::string_view) { return false; }

std::string BoardIndexText(std::string_view text) { return std::string(text); }

std::string BoardTitle(std::string_view) { return ""; }

}  // namespace tavry::vault::internal
