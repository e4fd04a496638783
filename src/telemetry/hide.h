// The hiding steps of a scrubbed message, each over valid UTF-8 and each finding its matches
// leftmost first without overlap. Exposed for the scrubber's tests; Scrubber::Message runs them in
// order.
#ifndef TAVRY_TELEMETRY_HIDE_H_
#define TAVRY_TELEMETRY_HIDE_H_

#include <string>
#include <string_view>

namespace tavry::telemetry {

// "<vault>/name" and "~/name" (either slash) become "<vault>/…" and "~/…"; the name runs up to a
// colon, semicolon, comma, line break, round bracket, quote or "]", blanks included.
std::string HideMarkedTails(std::string_view text);

// A path ending in a note extension (".md" or ".svg", any case) becomes "…" and the extension:
// messages name notes by their vault-relative path, whose folders and title are the user's. The
// path runs back to the start of its clause, as a title may hold blanks; a path right behind
// "<config>" is the settings folder's and stays.
std::string HideNotePaths(std::string_view text);

// "text" becomes "…"; a quote with a line break before its closing quote is left alone.
std::string HideDoubleQuoted(std::string_view text);

// 'text' becomes '…' where the opening quote starts the text or follows a character that is not a
// letter or number, and the closing quote ends it or is followed by one; apostrophes in words stay.
std::string HideSingleQuoted(std::string_view text);

// Text between an opening curly quote (“ or ‘) and a closing one (” or ’) becomes “…”.
std::string HideCurlyQuoted(std::string_view text);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_HIDE_H_
