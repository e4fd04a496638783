/*
 * Escapes text in a single pass: each decoded character is classed as an invalid byte, a control,
 * a direction control or plain, and the first match decides how it is written.
 */
#include "base/shown_text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace tavry::base {
namespace {

void AppendHex(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += {'\\', 'x', kHex[(v >> 4) & 15], kHex[v & 15]};
}

}  // namespace

bool IsDirectionControl(char32_t r) {
  return r == 0x061C || r == 0x200E || r == 0x200F || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

std::string ShownText(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    DecodedRune r = DecodeRune(text, at);
    // A real U+FFFD decodes to the same rune but is three bytes wide, so the width tells it from a
    // bad byte.
    const bool invalid = r.rune == kRuneError && r.width == 1;
    const bool control = r.rune < 0x20 || (r.rune >= 0x7f && r.rune <= 0x9f);
    const bool kept = r.rune == '\t' || (line_feeds == LineFeeds::kKept && r.rune == '\n');
    if (invalid) {
      AppendHex(out, static_cast<unsigned char>(text[at]));
    } else if (control && !kept) {
      // Controls end at U+009F, so two hex digits hold them: U+0085, stored as C2 85, becomes
      // \x85.
      AppendHex(out, static_cast<unsigned>(r.rune));
    } else if (IsDirectionControl(r.rune)) {
      out += fmt::format("[U+{:04X}]", static_cast<unsigned>(r.rune));
    } else {
      out.append(text.substr(at, r.width));
    }
    at += r.width;
  }
  return out;
}

}  // namespace tavry::base
