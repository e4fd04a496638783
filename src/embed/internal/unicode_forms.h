// The Unicode properties and normal forms the tokenizers need beyond base/unicode_class.h, over
// ICU. Invalid UTF-8 bytes read as U+FFFD.
#ifndef TAVRY_EMBED_INTERNAL_UNICODE_FORMS_H_
#define TAVRY_EMBED_INTERNAL_UNICODE_FORMS_H_

#include <string>
#include <string_view>

namespace tavry::embed::internal {

bool IsFormatChar(char32_t r);      // category Cf
bool IsNonspacingMark(char32_t r);  // category Mn

// Canonical decomposition (NFD) without its nonspacing marks: "é" becomes "e".
std::string StripAccents(std::string_view s);

// Compatibility composition (NFKC).
std::string NFKC(std::string_view s);

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_UNICODE_FORMS_H_
