#include "base/unicode_class.h"
#include "base/utf8.h"
#include "frontmatter/internal/value_text.h"

namespace tavry::frontmatter::internal {

bool IsKeyName(std::string_view key) {
  if (key.empty() || key.back() == ' ') return false;
  for (size_t i = 0; i < key.size();) {
    base::DecodedRune d = base::DecodeRune(key, i);
    bool word = base::IsLetter(d.rune) || base::IsDecimalDigit(d.rune) || d.rune == '_';
    // A combining mark (a vowel sign, a decomposed accent) continues the key, as do " ", "-", ".".
    bool inner = d.rune == ' ' || d.rune == '-' || d.rune == '.' || base::IsMark(d.rune);
    if (!word && !(inner && i > 0)) return false;
    i += d.width;
  }
  return true;
}

}  // namespace tavry::frontmatter::internal
