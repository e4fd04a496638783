// The one text folding that search, filters, names and views share, and the analyzers that cut
// texts into index terms.
//
//   Fold("Straße")                    // "strasse"
//   FoldIndex("Straße", "strasse")    // {0, 7}: byte offsets into the text as written
//   Stemmed("Running notes")          // {"runn", "note"}
//
// Folding lowers every code point by its simple lower-case mapping after expanding compatibility
// forms (NFKC), with three exceptions: ß and ẞ become "ss", final sigma becomes σ, and the dotted
// capital I becomes a plain i. Diacritics stay. Invalid UTF-8 bytes read as U+FFFD, so every
// result is valid UTF-8.
//
// Thread safety: pure functions, safe from any number of threads.
#ifndef TAVRY_TEXTINDEX_FOLD_H_
#define TAVRY_TEXTINDEX_FOLD_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::textindex {

// The folded form of `s`: ASCII text only has A-Z lowered; other text is normalised to NFC first
// and then folded code point by code point.
std::string Fold(std::string_view s);

// Where a folded needle first occurs in `text`, as byte offsets of `text` itself.
struct FoldSpan {
  int64_t start = 0;
  int64_t end = 0;
  friend bool operator==(const FoldSpan&, const FoldSpan&) = default;
};

// The first occurrence of `needle` (already folded) in the folded `text` (expected NFC), as byte
// offsets into `text`: {0, 0} for an empty needle, {-1, -1} when it does not occur. A match that
// begins or ends inside the expansion of one code point covers that whole code point, so both
// offsets always lie on code point boundaries of `text` and 0 <= start <= end <= text.size().
FoldSpan FoldIndex(std::string_view text, std::string_view needle);

// Cuts a text into index terms, in text order; a word that occurs twice gives two equal terms.
using Analyzer = std::function<std::vector<std::string>(std::string_view)>;

// Terms unstemmed: runs of word code points (letters, decimal digits and combining marks) of the
// folded text. "e-mail" gives "e" and "mail". A run holding a script written without spaces
// (Chinese, Japanese, Thai, Lao, Khmer) is cut into its words by ICU's dictionary rules.
std::vector<std::string> Simple(std::string_view text);

// The terms of Simple, each shortened by the English suffix rules of StemToken.
std::vector<std::string> Stemmed(std::string_view text);

// A folded token with one English suffix rule applied (studies -> study, walking -> walk,
// wishes -> wish, notes -> note); tokens under 5 bytes are left alone.
std::string StemToken(std::string token);

}  // namespace tavry::textindex

#endif  // TAVRY_TEXTINDEX_FOLD_H_
