// Splitting texts of properties at a separator.
#ifndef TAVRY_CANVAS_INTERNAL_FIELDS_H_
#define TAVRY_CANVAS_INTERNAL_FIELDS_H_

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tavry::canvas::internal {

// `s` split at every `sep`: n separators give n + 1 pieces (one empty piece for "").
std::vector<std::string_view> SplitAll(std::string_view s, char sep);

// SplitAll into `out` without allocating: the number of pieces, or N + 1 when there are more than
// N (then `out` holds the first N). Pieces past the count are left empty.
template <size_t N>
size_t SplitInto(std::string_view s, char sep, std::array<std::string_view, N>& out) {
  out = {};
  size_t n = 0;
  for (size_t start = 0;;) {
    if (n == N) return N + 1;
    size_t p = s.find(sep, start);
    out[n++] = s.substr(start, p == std::string_view::npos ? p : p - start);
    if (p == std::string_view::npos) return n;
    start = p + 1;
  }
}

}  // namespace tavry::canvas::internal

#endif  // TAVRY_CANVAS_INTERNAL_FIELDS_H_
