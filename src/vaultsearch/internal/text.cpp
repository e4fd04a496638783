#include "vaultsearch/internal/text.h"

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::vaultsearch::internal {

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    base::DecodedRune d = base::DecodeRune(s, i);
    bool space = base::IsSpace(d.rune);
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += d.width;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string Lower(std::string_view s) { return base::ToLower(s); }

std::optional<int64_t> ParseInt(std::string_view s, bool signed_ok) {
  bool neg = false;
  if (signed_ok && !s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v))
      return std::nullopt;
  }
  return neg ? -v : v;
}

}  // namespace tavry::vaultsearch::internal
