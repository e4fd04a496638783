/*
 * Trims and splits UTF-8 text by decoding one code point at a time and asking IsSpace about it.
 * Results are views into the input, so they are valid only as long as its bytes are.
 */
#include "base/trim_space.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace tavry::base {

bool IsSpace(char32_t r) {
  // Tab to carriage return are the adjacent codes 9 to 13.
  if (r < 0x80) return r == ' ' || (r >= '\t' && r <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(r));
}

std::string_view TrimLeftSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    DecodedRune d = DecodeRune(s, i);
    if (!IsSpace(d.rune)) break;
    i += d.width;
  }
  return s.substr(i);
}

std::string_view TrimRightSpace(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    DecodedRune d = DecodeLastRune(s, end);
    if (!IsSpace(d.rune)) break;
    end -= d.width;
  }
  return s.substr(0, end);
}

std::string_view TrimSpace(std::string_view s) { return TrimRightSpace(TrimLeftSpace(s)); }

std::vector<std::string_view> Fields(std::string_view s) {
  constexpr size_t kNone = std::string_view::npos;
  std::vector<std::string_view> out;
  // Start of the open field, or kNone between fields; a run of spaces therefore closes just one.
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
  // A field that reaches the end has no space after it to close it.
  if (start != kNone) out.push_back(s.substr(start));
  return out;
}

}  // namespace tavry::base
