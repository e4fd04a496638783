/*
 * Classifies code points through ICU's general categories and maps case one code point at a time,
 * with ASCII shortcuts in several places. The string functions decode UTF-8 step by step and build
 * on the same per-character mappings.
 */
#include "base/unicode_class.h"

#include <absl/strings/ascii.h>
#include <unicode/uchar.h>

#include "base/utf8.h"

namespace tavry::base {
namespace {

bool InCategories(char32_t r, uint32_t mask) {
  // Checked before the cast, as a large value could turn negative in the signed UChar32.
  if (r > kMaxRune) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(r)) & mask) != 0;
}

bool AllASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  return InCategories(r, U_GC_L_MASK);
}

// ASCII holds no combining marks, so the lookup is skipped.
bool IsMark(char32_t r) { return r >= 0x80 && InCategories(r, U_GC_M_MASK); }

bool IsDecimalDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return InCategories(r, U_GC_ND_MASK);
}

bool IsNumber(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return InCategories(r, U_GC_N_MASK);
}

bool IsPunct(char32_t r) { return InCategories(r, U_GC_P_MASK); }

bool IsSymbol(char32_t r) { return InCategories(r, U_GC_S_MASK); }

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  if (r > kMaxRune) return r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}

std::string ToLower(std::string_view s) {
  if (AllASCII(s)) {
    std::string out(s);
    absl::AsciiStrToLower(&out);
    return out;
  }
  std::string out;
  // Only a first guess: an invalid byte grows from one byte to the three of U+FFFD.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s, i);
    AppendRune(out, ToLowerRune(d.rune));
    i += d.width;
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Separate positions, since matching characters can differ in width: "k" takes one byte, the
  // Kelvin sign three.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    DecodedRune ra = DecodeRune(a, i);
    DecodedRune rb = DecodeRune(b, j);
    i += ra.width;
    j += rb.width;
    if (ra.rune == rb.rune) continue;
    if (u_foldCase(static_cast<UChar32>(ra.rune), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(rb.rune), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // Text left on either side means a mere prefix matched, as with "ab" and "a".
  return i == a.size() && j == b.size();
}

}  // namespace tavry::base
