// The text forms the Unigram tokenizer cuts into pieces.
#ifndef TAVRY_EMBED_INTERNAL_UNIGRAM_TEXT_H_
#define TAVRY_EMBED_INTERNAL_UNIGRAM_TEXT_H_

#include <string>
#include <string_view>

namespace tavry::embed::internal {

// NFKC, then every run of white space as one space; leading and trailing runs stay.
std::string NormalizeXLMR(std::string_view text);

// Each space as U+2581, with one U+2581 in front unless the text starts with a space; an empty
// text stays empty.
std::string Metaspace(std::string_view text);

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_UNIGRAM_TEXT_H_
