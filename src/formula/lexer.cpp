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

class Lexer {
 public:
  explicit Lexer(std::string_view formula) : src_(formula) {
    for (size_t i = 0; i < formula.size();) {
      const auto [rune, width] = base::DecodeRune(formula, i);
      runes_.push_back(rune);
      offsets_.push_back(i);
      i += width;
    }
    offsets_.push_back(formula.size());
  }

  base::Result<std::vector<Token>> Run() {
    size_t i = 0;
    while (i < runes_.size()) {
      const char32_t r = runes_[i];
      if (base::IsSpace(r)) {
        ++i;
      } else if (IsDateAt(runes_, i)) {
        Emit(TokKind::kDate, Piece(i, i + 10), i);
        i += 10;
      } else if (IsDigitRune(r) || (r == '.' && IsDigitRune(At(i + 1)))) {
        base::Result<size_t> end = Number(i);
        if (!end.ok()) return end.error();
        i = *end;
      } else if (base::IsLetter(r)) {
        size_t j = i + 1;
        while (j < runes_.size() && (IsLetterOrDigit(runes_[j]) || runes_[j] == '_')) ++j;
        Emit(TokKind::kWord, Piece(i, j), i);
        i = j;
      } else if (IsCurrency(r)) {
        Emit(TokKind::kWord, Piece(i, i + 1), i);
        ++i;
      } else if (r == '"') {
        base::Result<size_t> end = Quoted(i);
        if (!end.ok()) return end.error();
        i = *end;
      } else {
        base::Result<size_t> end = Operator(i);
        if (!end.ok()) return end.error();
        i = *end;
      }
    }
    Emit(TokKind::kEnd, "", runes_.size());
    return std::move(tokens_);
  }

 private:
  char32_t At(size_t i) const { return i < runes_.size() ? runes_[i] : 0; }
  std::string Piece(size_t from, size_t to) const {
    return std::string(src_.substr(offsets_[from], offsets_[to] - offsets_[from]));
  }
  void Emit(TokKind kind, std::string text, size_t pos, double num = 0) {
    tokens_.push_back({kind, std::move(text), num, pos});
  }

  base::Result<size_t> Number(size_t i) {
    std::string digits;
    bool point = false;
    size_t j = i;
    while (j < runes_.size()) {
      const char32_t r = runes_[j];
      if (IsDigitRune(r)) {
        base::AppendRune(digits, r);
      } else if (r == '.' && !point && IsDigitRune(At(j + 1))) {
        point = true;
        digits += '.';
      } else if ((r == '\'' || r == '_') && j > i && IsDigitRune(runes_[j - 1]) &&
                 IsDigitRune(At(j + 1))) {
        // a digit-group separator
      } else {
        break;
      }
      ++j;
    }
    const std::string written = Piece(i, j);
    for (char c : digits) {
      if (c != '.' && (c < '0' || c > '9')) return Fail("syntax", written);
    }
    base::Result<double> n = base::ParseFloat(digits);
    if (!n.ok()) return Fail("syntax", written);
    Emit(TokKind::kNumber, written, i, *n);
    return j;
  }

  base::Result<size_t> Quoted(size_t i) {
    std::string text;
    for (size_t j = i + 1; j < runes_.size(); ++j) {
      if (runes_[j] == '"') {
        Emit(TokKind::kText, std::move(text), i);
        return j + 1;
      }
      if (runes_[j] == '\\' && At(j + 1) == '"') {
        text += '"';
        ++j;
        continue;
      }
      text.append(Piece(j, j + 1));
    }
    return Fail("syntax", "\"");
  }

  base::Result<size_t> Operator(size_t i) {
    const char32_t r = runes_[i];
    const char32_t next = At(i + 1);
    if ((r == '=' || r == '!' || r == '<' || r == '>') && next == '=') {
      Emit(TokKind::kOperator, Piece(i, i + 2), i);
      return i + 2;
    }
    static constexpr std::u32string_view kSingle = U"+-*/%(),<>";
    if (kSingle.find(r) != std::u32string_view::npos) {
      Emit(TokKind::kOperator, Piece(i, i + 1), i);
    } else if (r == U'×') {
      Emit(TokKind::kOperator, "*", i);
    } else if (r == U'÷') {
      Emit(TokKind::kOperator, "/", i);
    } else if (r == U'−') {
      Emit(TokKind::kOperator, "-", i);
    } else {
      return Fail("syntax", Piece(i, i + 1));
    }
    return i + 1;
  }

  std::string_view src_;
  std::u32string runes_;
  std::vector<size_t> offsets_;  // byte offset of each code point, and the length at the end
  std::vector<Token> tokens_;
};

}  // namespace

bool IsDateAt(const std::u32string& runes, size_t i) {
  if (i > runes.size() || runes.size() - i < 10) return false;
  if (i > 0 && IsLetterOrDigit(runes[i - 1])) return false;
  for (size_t k = 0; k < 10; ++k) {
    const bool dash = k == 4 || k == 7;
    if (dash ? runes[i + k] != '-' : !IsDigitRune(runes[i + k])) return false;
  }
  return i + 10 == runes.size() || !IsLetterOrDigit(runes[i + 10]);
}

base::Result<std::vector<Token>> Lex(std::string_view formula) { return Lexer(formula).Run(); }

}  // namespace tavry::formula::internal
