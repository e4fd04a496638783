// Cutting a formula into tokens, one at a time, so that a long formula is never held twice over
// as a token list.
#ifndef TAVRY_FORMULA_INTERNAL_LEXER_H_
#define TAVRY_FORMULA_INTERNAL_LEXER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tavry::formula::internal {

enum class TokKind : uint8_t { kEnd, kNumber, kDate, kWord, kText, kOperator };

struct Token {
  TokKind kind = TokKind::kEnd;
  std::string text;  // as written; a quoted text's contents; an operator in its ASCII form
  double num = 0;
  size_t pos = 0;  // in code points from the start of the formula
};

// The tokens of a formula, read on demand. Next gives each token in turn and then kEnd for ever; a
// "syntax" error at the first character that starts no token, an unclosed quote or a number that
// does not read (and the same error again on every later call).
//
// Memory is the token being read, whatever the formula's length. `formula` must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view formula) : src_(formula) {}

  base::Result<Token> Next();

 private:
  struct Rune {
    char32_t r;
    size_t width;  // 0 at the end
  };
  Rune At(size_t byte) const;
  // The rune `k` runes after the one at `byte` (0 past the end).
  char32_t Ahead(size_t byte, size_t k) const;
  bool DateHere() const;
  // Moves past `runes` runes; the last one passed becomes the previous rune.
  void Skip(size_t runes);
  Token Make(TokKind kind, std::string text, size_t from_cp, double num = 0) const;

  base::Result<Token> Number();
  base::Result<Token> Quoted();
  base::Result<Token> Operator();

  std::string_view src_;
  size_t byte_ = 0;    // where the next token is looked for
  size_t cp_ = 0;      // the same place in code points
  char32_t prev_ = 0;  // the rune before byte_; 0 at the start
  std::optional<base::Error> failed_;
};

}  // namespace tavry::formula::internal

#endif  // TAVRY_FORMULA_INTERNAL_LEXER_H_
