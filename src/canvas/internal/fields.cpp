#include "canvas/internal/fields.h"

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::canvas::internal {

std::vector<std::string_view> Fields(std::string_view s) {
  constexpr size_t kNone = std::string_view::npos;
  std::vector<std::string_view> out;
  size_t start = kNone;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    bool space = base::IsSpace(d.rune);
    if (space && start != kNone) {
      out.push_back(s.substr(start, i - start));
      start = kNone;
    } else if (!space && start == kNone) {
      start = i;
    }
    i += d.width;
  }
  if (start != kNone) out.push_back(s.substr(start));
  return out;
}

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
