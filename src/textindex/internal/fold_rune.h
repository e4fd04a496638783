// Folding of one code point and the NFC step the folding of a text starts with.
#ifndef TAVRY_TEXTINDEX_INTERNAL_FOLD_RUNE_H_
#define TAVRY_TEXTINDEX_INTERNAL_FOLD_RUNE_H_

#include <string>
#include <string_view>

namespace tavry::textindex::internal {

// The folded form of one code point is at most this many code points long (the longest NFKC
// expansion of a single code point is 18).
inline constexpr int kMaxFoldedRunes = 20;

struct FoldedRunes {
  char32_t runes[kMaxFoldedRunes];
  int count = 0;
};

// The code points that `r` folds to (one or more).
FoldedRunes FoldRune(char32_t r);

// True for the code points a term is made of: ASCII letters and digits, and beyond ASCII letters,
// decimal digits and non-spacing or spacing combining marks.
bool IsWordRune(char32_t r);

// `s` in NFC. Invalid UTF-8 is passed on for the caller's decoder to read as U+FFFD.
std::string NormalizeNFC(std::string_view s);

// True when every byte of `s` is below 0x80.
bool IsASCII(std::string_view s);

}  // namespace tavry::textindex::internal

#endif  // TAVRY_TEXTINDEX_INTERNAL_FOLD_RUNE_H_
