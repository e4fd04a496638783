// Word tests the assistant's tasks share: the language guess, content words and their overlap,
// and the tidying of a kept sentence.
//
// Thread safety: pure over fixed tables.
#ifndef TAVRY_ASSIST_INTERNAL_WORDS_H_
#define TAVRY_ASSIST_INTERNAL_WORDS_H_

#include <set>
#include <string>
#include <string_view>

namespace tavry::assist::internal {

// "en", "de", "fr" or "it" by their most common short words; "" when none occurs. Every
// occurrence counts; a tie goes to the code that sorts first.
std::string_view LangOf(std::string_view text);

// The English name of a code LangOf gives ("German" for "de"); "" for any other.
std::string_view LanguageName(std::string_view code);

// The distinct lower-cased words of more than three characters, split at every character that is
// not a letter, a digit, an apostrophe (' or ’) or a hyphen.
std::set<std::string> ContentWords(std::string_view text);

// The share of the text's content words that are content words of the source; 1 without any.
double Overlap(std::string_view text, std::string_view source);

// Whether a sentence may be compared with its source by word overlap: not when both languages
// are known and differ (an answer may quote passages in another language).
bool SameOrUnknownLanguage(std::string_view text, std::string_view source);

// " ." becomes ".", " ," becomes ",", and white space is trimmed.
std::string Tidy(std::string_view sentence);

}  // namespace tavry::assist::internal

#endif  // TAVRY_ASSIST_INTERNAL_WORDS_H_
