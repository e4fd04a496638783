/*
 * Reads one token per call from UTF-8 text, trying a date first, then a number, a word, a currency
 * sign, a quoted text and last an operator. Skip alone moves the position, keeping the byte
 * offset, the code point count and the previous rune in step. A successful reader leaves the
 * position just after its token, where the next call resumes. The first error is stored and ends
 * the stream.
 */
#include "formula/internal/lexer.h"

#include <string_view>

#include "base/floats.h"
#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"
#include "formula/error.h"

namespace tavry::formula::internal {
namespace {

bool IsLetterOrDigit(char32_t r) { return base::IsLetter(r) || base::IsDecimalDigit(r); }
bool IsDigitRune(char32_t r) { return base::IsDecimalDigit(r); }

bool IsCurrency(char32_t r) { return r == U'€' || r == U'$' || r == U'£' || r == U'¥'; }

}  // namespace

Lexer::Rune Lexer::At(size_t byte) const {
  if (byte >= src_.size()) return {0, 0};
  auto [rune, width] = base::DecodeRune(src_, byte);
  return {rune, width};
}

char32_t Lexer::Ahead(size_t byte, size_t k) const {
  for (; k > 0; k--) {
    Rune r = At(byte);
    if (r.width == 0) return 0;
    byte += r.width;
  }
  return At(byte).r;
}

void Lexer::Skip(size_t runes) {
  for (; runes > 0 && byte_ < src_.size(); runes--) {
    Rune r = At(byte_);
    prev_ = r.r;
    byte_ += r.width;
    cp_++;
  }
}

// Four digits, "-", two digits, "-", two digits, neither following nor followed by a letter or
// digit. Whether the date exists is the parser's question.
bool Lexer::DateHere() const {
  if (byte_ > 0 && IsLetterOrDigit(prev_)) return false;
  size_t at = byte_;
  for (size_t k = 0; k < 10; ++k) {
    Rune r = At(at);
    if (r.width == 0) return false;
    const bool dash = k == 4 || k == 7;
    if (dash ? r.r != '-' : !IsDigitRune(r.r)) return false;
    at += r.width;
  }
  Rune after = At(at);
  return after.width == 0 || !IsLetterOrDigit(after.r);
}

Token Lexer::Make(TokKind kind, std::string text, size_t from_cp, double num) const {
  return Token{kind, std::move(text), num, from_cp};
}

base::Result<Token> Lexer::Next() {
  if (failed_) return *failed_;
  while (byte_ < src_.size() && base::IsSpace(At(byte_).r)) Skip(1);
  if (byte_ >= src_.size()) return Make(TokKind::kEnd, "", cp_);
  const size_t from = byte_, from_cp = cp_;
  const char32_t r = At(byte_).r;
  base::Result<Token> tok = Make(TokKind::kEnd, "", cp_);
  // Has to come before the number test, or 2024-03-15 would read as 2024 minus 3 minus 15.
  if (DateHere()) {
    Skip(10);
    tok = Make(TokKind::kDate, std::string(src_.substr(from, byte_ - from)), from_cp);
  } else if (IsDigitRune(r) || (r == '.' && IsDigitRune(Ahead(byte_, 1)))) {
    tok = Number();
  } else if (base::IsLetter(r)) {
    Skip(1);
    while (byte_ < src_.size()) {
      char32_t c = At(byte_).r;
      if (!IsLetterOrDigit(c) && c != '_') break;
      Skip(1);
    }
    tok = Make(TokKind::kWord, std::string(src_.substr(from, byte_ - from)), from_cp);
  } else if (IsCurrency(r)) {
    // A currency sign is a word by itself, so "5€" becomes a number and a unit, and letters after
    // the sign start a new word.
    Skip(1);
    tok = Make(TokKind::kWord, std::string(src_.substr(from, byte_ - from)), from_cp);
  } else if (r == '"') {
    tok = Quoted();
  } else {
    tok = Operator();
  }
  if (!tok.ok()) failed_ = tok.error();
  return tok;
}

base::Result<Token> Lexer::Number() {
  const size_t from = byte_, from_cp = cp_;
  // Collects the number without separators: 1'000 gives "1000" here, while the token keeps the
  // spelling as written. A separator needs a digit on both sides, so 1''000 ends after the 1 and
  // the quote mark then fails as an operator.
  std::string digits;
  bool point = false;
  while (byte_ < src_.size()) {
    const char32_t r = At(byte_).r;
    if (IsDigitRune(r)) {
      base::AppendRune(digits, r);
    } else if (r == '.' && !point && IsDigitRune(Ahead(byte_, 1))) {
      // A point counts only once and only before a digit, so "1.2.3" stops at 1.2 and leaves ".3"
      // for the next call.
      point = true;
      digits += '.';
    } else if ((r == '\'' || r == '_') && byte_ > from && IsDigitRune(prev_) &&
               IsDigitRune(Ahead(byte_, 1))) {
      // a digit-group separator
    } else {
      break;
    }
    Skip(1);
  }
  std::string written(src_.substr(from, byte_ - from));
  for (char c : digits) {
    // Digits of other scripts pass IsDigitRune but are turned down here, with the whole number as
    // the argument.
    if (c != '.' && (c < '0' || c > '9')) return Fail("syntax", written);
  }
  base::Result<double> n = base::ParseFloat(digits);
  if (!n.ok()) return Fail("syntax", written);
  return Make(TokKind::kNumber, std::move(written), from_cp, *n);
}

base::Result<Token> Lexer::Quoted() {
  const size_t from_cp = cp_;
  Skip(1);
  std::string text;
  while (byte_ < src_.size()) {
    Rune r = At(byte_);
    if (r.r == '"') {
      Skip(1);
      return Make(TokKind::kText, std::move(text), from_cp);
    }
    // The only escape: a backslash before any other character stays in the text, so a backslash
    // followed by n remains two characters.
    if (r.r == '\\' && Ahead(byte_, 1) == '"') {
      text += '"';
      Skip(2);
      continue;
    }
    text.append(src_.substr(byte_, r.width));
    Skip(1);
  }
  return Fail("syntax", "\"");
}

base::Result<Token> Lexer::Operator() {
  const size_t from = byte_, from_cp = cp_;
  const char32_t r = At(byte_).r;
  const char32_t next = Ahead(byte_, 1);
  // Pairs are tried first so that <= isn't split into < and =. A lone = or ! isn't in kSingle and
  // fails below.
  if ((r == '=' || r == '!' || r == '<' || r == '>') && next == '=') {
    Skip(2);
    return Make(TokKind::kOperator, std::string(src_.substr(from, byte_ - from)), from_cp);
  }
  Skip(1);
  std::string one(src_.substr(from, byte_ - from));
  static constexpr std::u32string_view kSingle = U"+-*/%(),<>";
  if (kSingle.find(r) != std::u32string_view::npos) return Make(TokKind::kOperator, one, from_cp);
  // Typographic signs are stored as ASCII, so the parser compares one spelling only.
  if (r == U'×') return Make(TokKind::kOperator, "*", from_cp);
  if (r == U'÷') return Make(TokKind::kOperator, "/", from_cp);
  if (r == U'−') return Make(TokKind::kOperator, "-", from_cp);
  return Fail("syntax", one);
}

}  // namespace tavry::formula::internal
