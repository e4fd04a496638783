#include <algorithm>
#include <cstring>

#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::lex {
namespace internal {

// The kind of a regular run by its shape alone: a sign, then digits and points. A letter after a
// digit still makes a number (1e5 is the integer 1), since PDF has no exponents and the number
// parsers read only the leading digits.
Kind ClassifyRegular(std::string_view run) {
  size_t i = 0;
  if (run[0] == '+' || run[0] == '-') i = 1;
  bool digit = false, point = false;
  for (; i < run.size(); i++) {
    char c = run[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      if (digit) return point ? Kind::kReal : Kind::kInteger;
      return Kind::kKeyword;
    }
  }
  if (digit) return point ? Kind::kReal : Kind::kInteger;
  if (point) return Kind::kReal;
  if (run.size() == 1 && (run[0] == '+' || run[0] == '-')) return Kind::kReal;
  return Kind::kKeyword;
}

}  // namespace internal

std::string_view ToString(Kind kind) {
  static constexpr std::string_view kNames[] = {"EOF",  "integer", "real", "string", "hex string",
                                                "name", "keyword", "[",    "]",      "<<",
                                                ">>",   "{",       "}",    "invalid"};
  auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "unknown";
}

// Searched for a window at a time, so that a file whose lines end in CR alone is not searched to
// its end for a LF at every comment.
size_t Scanner::CommentEnd(size_t p) const {
  constexpr size_t kWindow = 256;
  const char* d = data_.data();
  const size_t n = data_.size();
  for (; p < n; p += kWindow) {
    const size_t w = std::min(kWindow, n - p);
    const void* lf = std::memchr(d + p, '\n', w);
    const size_t until = lf ? static_cast<size_t>(static_cast<const char*>(lf) - d) : p + w;
    if (const void* cr = std::memchr(d + p, '\r', until - p)) {
      return static_cast<size_t>(static_cast<const char*>(cr) - d);
    }
    if (lf) return until;
  }
  return n;
}

void Scanner::SkipEOL() {
  const size_t n = data_.size();
  if (static_cast<size_t>(pos_) < n && data_[pos_] == '\r') pos_++;
  if (static_cast<size_t>(pos_) < n && data_[pos_] == '\n') pos_++;
}

Token Scanner::Literal(size_t p) {
  const size_t n = data_.size();
  int depth = 1;
  for (size_t i = p + 1; i < n; i++) {
    char c = data_[i];
    if (c == '\\') {
      i++;
    } else if (c == '(') {
      depth++;
    } else if (c == ')' && --depth == 0) {
      pos_ = static_cast<int64_t>(i + 1);
      return {Kind::kString, data_.substr(p + 1, i - p - 1), static_cast<int64_t>(p)};
    }
  }
  pos_ = static_cast<int64_t>(n);
  return {Kind::kString, data_.substr(p + 1), static_cast<int64_t>(p)};
}

}  // namespace tavry::pdfrender::lex
