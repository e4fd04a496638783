// The word splitting of BERT-style tokenizers, shared by the WordPiece tokenizer and the static
// model.
#ifndef TAVRY_EMBED_INTERNAL_BASIC_TOKENIZE_H_
#define TAVRY_EMBED_INTERNAL_BASIC_TOKENIZE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::embed::internal {

// Words kept side by side in one buffer, so that splitting a text allocates a few times rather
// than once a word.
struct Words {
  std::string text;
  std::vector<std::pair<size_t, size_t>> spans;  // offset and size of each word in `text`

  std::string_view operator[](size_t i) const {
    return std::string_view(text).substr(spans[i].first, spans[i].second);
  }
  size_t size() const { return spans.size(); }
  std::vector<std::string_view> Views() const;
};

// The words and punctuation marks of `text`, lower-cased and without accents, appended to `out`:
// - code point 0, U+FFFD (also an invalid byte) and controls are dropped; a control is a Latin-1
//   control or a character of category Cf, but never tab, line feed or carriage return, so
//   vertical tab, form feed and U+0085 are dropped rather than spaced;
// - other white space separates words; each CJK ideograph is a word of its own;
// - each word is lower-cased (simple mapping), decomposed (NFD) without nonspacing marks, and
//   split so that every punctuation character (ASCII 33-47, 58-64, 91-96, 123-126, category P)
//   is a word of its own.
// No word is empty.
void BasicTokenize(std::string_view text, Words& out);

// The CJK ideograph ranges that are words of their own.
bool IsCJKIdeograph(char32_t r);

}  // namespace tavry::embed::internal

#endif  // TAVRY_EMBED_INTERNAL_BASIC_TOKENIZE_H_
