/*
 * Byte scans look for each kind of mark in a text, and FlagsOf packs the answers into one bit
 * mask. TextFlags names the mask of a single text, while SuggestionFlags first merges the masks of
 * all hunks, one for each side, and subtracts before naming. Nothing is kept between calls.
 */
#include "reconcile/coordinator/suggestion_flags.h"

#include <array>

#include "base/utf8.h"

namespace tavry::reconcile {

namespace {

// Named pairs index i with bit 1 << i, so this order must match the values of Flag.
constexpr std::array<std::string_view, 4> kFlags = {"url", "image", "embed", "hidden"};
enum Flag { kURL = 1, kImage = 2, kEmbed = 4, kHidden = 8 };

bool WordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsFolded(std::string_view text, size_t at, std::string_view word) {
  // Needs `at` no greater than the text's size, or the unsigned subtraction wraps. `word` must be
  // lower case, as only the text is folded.
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

bool HasLink(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && WordByte(text[i - 1])) continue;
    for (std::string_view start : {"http://", "https://", "ftp://", "www."}) {
      if (StartsFolded(text, i, start)) return true;
    }
  }
  return false;
}

bool HasImage(std::string_view text) {
  for (size_t at = text.find("!["); at != std::string_view::npos; at = text.find("![", at + 1)) {
    // In "![[a]]" the byte at 2 is "[", so the search moves on; a "![" that ends the text has no
    // such byte and does not count.
    if (at + 2 < text.size() && text[at + 2] != '[') return true;
  }
  return false;
}

bool Invisible(char32_t r) {
  return (r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) ||
         (r >= 0x2060 && r <= 0x2064) || (r >= 0x2066 && r <= 0x2069) || r == 0xFEFF ||
         r == 0x061C || r == 0x00AD || (r >= 0xE0000 && r <= 0xE007F);
}

bool HasHidden(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto [rune, width] = base::DecodeRune(text, i);
    if (Invisible(rune)) return true;
    i += width;
  }
  return false;
}

int FlagsOf(std::string_view text) {
  return (HasLink(text) ? kURL : 0) | (HasImage(text) ? kImage : 0) |
         (text.find("![[") != std::string_view::npos ? kEmbed : 0) |
         (HasHidden(text) ? kHidden : 0);
}

std::vector<std::string> Named(int flags) {
  std::vector<std::string> out;
  for (size_t i = 0; i < kFlags.size(); ++i) {
    if (flags & (1 << i)) out.emplace_back(kFlags[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> TextFlags(std::string_view text) { return Named(FlagsOf(text)); }

std::vector<std::string> SuggestionFlags(const std::vector<notedoc::Hunk>& hunks) {
  int inserted = 0, deleted = 0;
  for (const notedoc::Hunk& h : hunks) {
    inserted |= FlagsOf(h.ins);
    deleted |= FlagsOf(h.del);
  }
  // With a link and hidden text on both sides, both masks are 9; the deleted one shrinks to 1, and
  // 9 & ~1 leaves 8, "hidden".
  return Named(inserted & ~(deleted & ~kHidden));
}

}  // namespace tavry::reconcile
