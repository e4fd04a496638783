// Text of other people's making (names, titles, messages) as it is shown where it could mislead
// the reader or drive what shows it. A direction control (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) reorders what follows it, so "Invoice\u202Efdp.exe" reads as
// "Invoiceexe.pdf": each is written as its code, "[U+202E]", as the page draws names. A control
// character (but tab and line feed) or a byte that is not UTF-8 can drive a terminal: each is
// written as "\xNN", C1 controls by their code point.
//
//   ShownText("a\x1b[2Jb\u202E")   // "a\x1b[2Jb[U+202E]" with a literal backslash
//
// Thread safety: pure functions.
#ifndef TAVRY_BASE_SHOWN_TEXT_H_
#define TAVRY_BASE_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace tavry::base {

bool IsDirectionControl(char32_t r);

enum class LineFeeds { kKept, kEscaped };

std::string ShownText(std::string_view text, LineFeeds line_feeds = LineFeeds::kKept);

}  // namespace tavry::base

#endif  // TAVRY_BASE_SHOWN_TEXT_H_
