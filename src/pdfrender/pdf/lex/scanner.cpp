#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::lex {
namespace {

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

}  // namespace

std::string_view ToString(Kind kind) {
  static constexpr std::string_view kNames[] = {"EOF",  "integer", "real", "string", "hex string",
                                                "name", "keyword", "[",    "]",      "<<",
                                                ">>",   "{",       "}",    "invalid"};
  auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "unknown";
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

// The run of regular bytes from `p`, classified while it is read: most runs are numbers or
// short keywords, and one pass over them is enough.
Token Scanner::Regular(size_t p) {
  const char* d = data_.data();
  const size_t n = data_.size();
  size_t e = p;
  // A run that starts with anything but a sign, a digit or a point is a keyword.
  const char first = d[p];
  if (first != '+' && first != '-' && first != '.' && static_cast<unsigned>(first - '0') >= 10) {
    while (++e < n && IsRegular(static_cast<uint8_t>(d[e]))) {
    }
    pos_ = static_cast<int64_t>(e);
    return {Kind::kKeyword, std::string_view(d + p, e - p), static_cast<int64_t>(p)};
  }
  const bool sign = d[e] == '+' || d[e] == '-';
  if (sign) e++;
  const size_t digits_from = e;
  while (e < n && static_cast<unsigned>(d[e] - '0') < 10) e++;
  size_t digits = e - digits_from;
  bool point = false;
  if (e < n && d[e] == '.') {
    point = true;
    const size_t frac_from = ++e;
    while (e < n && static_cast<unsigned>(d[e] - '0') < 10) e++;
    digits += e - frac_from;
  }
  // A run of sign, digits and one point that ends here has its kind already; anything longer
  // falls back to the general rule.
  if (e == n || !IsRegular(static_cast<uint8_t>(d[e]))) {
    pos_ = static_cast<int64_t>(e);
    Kind k = digits > 0 ? (point ? Kind::kReal : Kind::kInteger)
                        : (point || (sign && e == p + 1) ? Kind::kReal : Kind::kKeyword);
    return {k, std::string_view(d + p, e - p), static_cast<int64_t>(p)};
  }
  while (e < n && IsRegular(static_cast<uint8_t>(d[e]))) e++;
  pos_ = static_cast<int64_t>(e);
  std::string_view run = data_.substr(p, e - p);
  return {ClassifyRegular(run), run, static_cast<int64_t>(p)};
}

}  // namespace tavry::pdfrender::lex
