// PDF text strings (the strings of information dictionaries and of /ActualText): UTF-16BE or
// UTF-8 after a byte-order mark, PDFDocEncoding otherwise.
//
//   std::u32string t = text::DecodeTextString("\xFE\xFF\x00\x41");   // U"A"
#ifndef TAVRY_PDFRENDER_TEXT_TEXT_STRING_H_
#define TAVRY_PDFRENDER_TEXT_TEXT_STRING_H_

#include <string>
#include <string_view>

namespace tavry::pdfrender::text {

// The string's code values. UTF-16 surrogates are not combined (each unit is one value) and a
// final odd byte is ignored; an invalid UTF-8 byte gives U+FFFD. Never fails.
std::u32string DecodeTextString(std::string_view bytes);

// The values as UTF-8, a high and a low surrogate that follow each other joined into one
// character and a lone surrogate (or a value past U+10FFFF) as U+FFFD.
std::string TextToUTF8(std::u32string_view values);

}  // namespace tavry::pdfrender::text

#endif  // TAVRY_PDFRENDER_TEXT_TEXT_STRING_H_
