// Splitting texts of properties into their items.
#ifndef TAVRY_CANVAS_INTERNAL_FIELDS_H_
#define TAVRY_CANVAS_INTERNAL_FIELDS_H_

#include <string_view>
#include <vector>

namespace tavry::canvas::internal {

// The items of `s` separated by runs of Unicode white space; views into `s`.
std::vector<std::string_view> Fields(std::string_view s);

// `s` split at every `sep`: n separators give n + 1 pieces (one empty piece for "").
std::vector<std::string_view> SplitAll(std::string_view s, char sep);

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_FIELDS_H_
