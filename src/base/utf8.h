// UTF-8 as the formats read it: text is bytes that may be invalid, and each byte that does not
// start a valid, shortest, non-surrogate encoding of a code point up to U+10FFFF decodes as one
// U+FFFD of width one.
//
//   for (size_t i = 0; i < s.size();) {
//     auto [rune, width] = DecodeRune(s, i);
//     i += width;
//   }
#ifndef TAVRY_BASE_UTF8_H_
#define TAVRY_BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tavry::base {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct DecodedRune {
  char32_t rune;
  size_t width;  // bytes consumed: 1 to 4; 0 only at the end of the text
};

// The code point starting at byte `pos` of `s`. At or past the end: {kRuneError, 0}. An invalid
// byte: {kRuneError, 1}.
DecodedRune DecodeRune(std::string_view s, size_t pos = 0);

// The longest prefix of `s` of at most `limit` bytes that splits no character: a character the
// limit would cut through is left out whole.
std::string_view CutAtRune(std::string_view s, size_t limit);

// The code point ending just before byte `end` (end > 0), decoded backwards with the same rules.
DecodedRune DecodeLastRune(std::string_view s, size_t end);

// Appends the UTF-8 encoding of `r`; surrogates and values past kMaxRune append U+FFFD.
void AppendRune(std::string& out, char32_t r);

// Number of code points, each invalid byte counting as one.
size_t RuneCount(std::string_view s);
// The byte offset at which code point `n` of `s` starts, counted as RuneCount counts; the size of
// `s` when it has `n` or fewer.
size_t ByteOfRune(std::string_view s, size_t n);

// Length in UTF-16 code units of the decoded text (code points above U+FFFF count two).
size_t UTF16Length(std::string_view s);

// True when `s` is entirely valid UTF-8.
bool ValidUTF8(std::string_view s);

// `s` as decoding reads it, each invalid byte written as U+FFFD; valid text comes back the same.
std::string ToValidUTF8(std::string_view s);

// True for code points that have a UTF-8 encoding (not surrogates, not past kMaxRune).
inline bool ValidRune(char32_t r) { return r <= kMaxRune && (r < 0xD800 || r > 0xDFFF); }

}  // namespace tavry::base

#endif  // TAVRY_BASE_UTF8_H_
