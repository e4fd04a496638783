// Cutting a formula into tokens.
#ifndef TAVRY_FORMULA_INTERNAL_LEXER_H_
#define TAVRY_FORMULA_INTERNAL_LEXER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::formula::internal {

enum class TokKind : uint8_t { kEnd, kNumber, kDate, kWord, kText, kOperator };

struct Token {
  TokKind kind = TokKind::kEnd;
  std::string text;  // as written; a quoted text's contents; an operator in its ASCII form
  double num = 0;
  size_t pos = 0;  // in code points from the start of the formula
};

// The tokens of `formula`, ending with one kEnd token; a "syntax" error at the first character
// that starts no token, an unclosed quote or a number that does not read.
base::Result<std::vector<Token>> Lex(std::string_view formula);

// Whether the ten code points from `i` are a date literal (four digits, "-", two, "-", two) that
// neither follows nor precedes a letter or digit.
bool IsDateAt(const std::u32string& runes, size_t i);

}  // namespace tavry::formula::internal

#endif  // TAVRY_FORMULA_INTERNAL_LEXER_H_
