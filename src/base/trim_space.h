// Unicode white space as the text formats trim it: the White_Space property (tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Invalid UTF-8 bytes are never white space.
//
//   TrimSpace(" \u00a0title\n")   // "title"
//   IsSpace(U'\u3000')            // true
#ifndef TAVRY_BASE_TRIM_SPACE_H_
#define TAVRY_BASE_TRIM_SPACE_H_

#include <string_view>
#include <vector>

namespace tavry::base {

bool IsSpace(char32_t r);

// `s` without leading and trailing white space; a view into `s`.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeftSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);

// The items of `s` separated by runs of white space, empty ones dropped; views into `s`.
std::vector<std::string_view> Fields(std::string_view s);

}  // namespace tavry::base

#endif  // TAVRY_BASE_TRIM_SPACE_H_
