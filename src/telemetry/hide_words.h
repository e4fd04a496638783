// The hiding steps for what a user writes rather than where it lives: texts between other quote
// marks, the syntax of notes (links, tags, headings), e-mail addresses, and the values after a
// secret's or a search's name. Each runs over valid UTF-8 and finds its matches leftmost first
// without overlap; a text they made stays as it is when they run again. Exposed for the
// scrubber's tests; Scrubber::Message runs them after those of hide.h.
#ifndef TAVRY_TELEMETRY_HIDE_WORDS_H_
#define TAVRY_TELEMETRY_HIDE_WORDS_H_

#include <string>
#include <string_view>

namespace tavry::telemetry {

// `text`, «text», ‹text›, „text“ (or „text”) and [[text]] become `…`, «…», ‹…›, „…“ and [[…]];
// one without its closing mark before a line break is left alone.
std::string HideMarkedTexts(std::string_view text);

// A heading (a line that starts, after blanks, with one to six "#" and a blank) keeps its marks:
// "## …"; a tag ("#" after a blank, a bracket or the start, then a letter, digit or "_") becomes
// "#…", with the rest of its word.
std::string HideTagsAndHeadings(std::string_view text);

// "name@host.domain" becomes "…@…".
std::string HideEmailAddresses(std::string_view text);

// What follows the name of a secret ("password", "passphrase", "secret", "token", "api key",
// "key", "pin", "recovery phrase", any case) or of a search ("search", "query", "filter") and a
// ":" or "=", or "searching for", "search for" and "results for" and a blank, becomes "…" up to
// the next ",", ";" or line break.
std::string HideNamedValues(std::string_view text);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_HIDE_WORDS_H_
