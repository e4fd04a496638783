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

// The address of a URL ("scheme://host/path?query") becomes "scheme://host/…", and a user or
// secret before the host "…@": a link names a note, a file or a search of the user's, often
// percent-encoded past what the folder replacements find.
std::string HideUrlPaths(std::string_view text);

// The user's paths in a clause (between colons, semicolons, commas, brackets, quotes and line
// breaks) become "…": a word with a folder in it (a slash or backslash), a percent-encoded word,
// or a name ending in a note extension (".md" or ".svg", any case). The hidden stretch runs from
// the start of the clause, as names may hold blanks, to the note's extension, else to the file
// extension of the last word that may belong to the path, else to the end of the clause; that
// extension stays ("….md", "….png"). URLs, the system's own slash words ("input/output") and the
// tails of the markers stay ("<config>/name" is the settings folder's).
std::string HidePaths(std::string_view text);

// "text" becomes "…"; a quote with a line break before its closing quote is left alone.
std::string HideDoubleQuoted(std::string_view text);

// 'text' becomes '…' where the opening quote starts the text or follows a character that is not a
// letter or number, and the closing quote ends it or is followed by one; apostrophes in words stay.
std::string HideSingleQuoted(std::string_view text);

// Text between an opening curly quote (“ or ‘, not right after a letter, number or "…", where it
// closes a German „…“) and a closing one (” or ’) becomes “…”.
std::string HideCurlyQuoted(std::string_view text);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_HIDE_H_
