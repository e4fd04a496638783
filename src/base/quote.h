// Quoting as the messages and formats write a quoted string ("%q"): double quotes, backslash
// escapes for quote, backslash, \a \b \f \n \r \t \v, \xNN for other control bytes and invalid
// UTF-8 bytes, \uNNNN or \UNNNNNNNN for code points that are not printable; printable code points
// stand as they are.
//
//   Quote("a\tb")     // "\"a\\tb\""
#ifndef TAVRY_BASE_QUOTE_H_
#define TAVRY_BASE_QUOTE_H_

#include <string>
#include <string_view>

namespace tavry::base {

std::string Quote(std::string_view s);

// Printable: a letter, mark, number, punctuation or symbol, or the ASCII space.
bool IsPrint(char32_t r);

}  // namespace tavry::base

#endif  // TAVRY_BASE_QUOTE_H_
