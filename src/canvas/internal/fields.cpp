/*
 * Cuts a text into views of the caller's own characters, which must outlive them; "a,,b" gives
 * "a", "" and "b".
 */
#include "canvas/internal/fields.h"

namespace tavry::canvas::internal {

std::vector<std::string_view> SplitAll(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace tavry::canvas::internal
