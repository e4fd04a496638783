/*
 * Lowers query text and reads integers from it, keeping both free of locale and exceptions for
 * callers.
 */
#include "vaultsearch/internal/text.h"

#include "base/unicode_class.h"

namespace tavry::vaultsearch::internal {

std::string Lower(std::string_view s) { return base::ToLower(s); }

std::optional<int64_t> ParseInt(std::string_view s, bool signed_ok) {
  bool neg = false;
  if (signed_ok && !s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches a lone sign as well as empty input; the loop below would otherwise let both through as
  // 0.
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
