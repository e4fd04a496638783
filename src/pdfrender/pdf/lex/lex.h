// PDF bytes into tokens, and the decoding of string, name and number bodies.
//
//   lex::Scanner s(bytes);
//   for (lex::Token t = s.Next(); t.kind != lex::Kind::kEOF; t = s.Next()) { ... }
//
// The tokenizer never fails: any byte sequence yields tokens of the kinds below, and what a token
// means is left to the caller. Tokens are views into the scanned bytes; the caller keeps those
// bytes alive and unchanged while it uses them.
//
// Thread safety: the byte-class tables are constant; a Scanner is used by one thread at a time,
// and any number of scanners may read the same bytes.
#ifndef TAVRY_PDFRENDER_PDF_LEX_LEX_H_
#define TAVRY_PDFRENDER_PDF_LEX_LEX_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavry::pdfrender::lex {

namespace internal {

// 1 white space, 2 delimiter, 0 regular.
inline constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : std::string_view("\0\t\n\f\r ", 6)) t[c] = 1;
  for (unsigned char c : std::string_view("()<>[]{}/%")) t[c] = 2;
  return t;
}();

inline constexpr std::array<int8_t, 256> kHex = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = 0; c < 10; c++) t['0' + c] = static_cast<int8_t>(c);
  for (int c = 0; c < 6; c++) {
    t['a' + c] = static_cast<int8_t>(10 + c);
    t['A' + c] = static_cast<int8_t>(10 + c);
  }
  return t;
}();

}  // namespace internal

// White space: NUL, TAB, LF, FF, CR and space.
inline bool IsSpace(uint8_t b) { return internal::kClass[b] == 1; }
// Neither white space nor one of the delimiters ( ) < > [ ] { } / %.
inline bool IsRegular(uint8_t b) { return internal::kClass[b] == 0; }
inline bool IsDelimiter(uint8_t b) { return internal::kClass[b] == 2; }
// The value of a hexadecimal digit of either case, -1 for any other byte.
inline int HexVal(uint8_t b) { return internal::kHex[b]; }

enum class Kind : uint8_t {
  kEOF = 0,
  kInteger = 1,     // a regular run shaped like an integer
  kReal = 2,        // a regular run shaped like a real
  kString = 3,      // raw: the bytes between "(" and its balancing ")", escapes not decoded
  kHexString = 4,   // raw: the bytes between "<" and the next ">"
  kName = 5,        // raw: the bytes after "/" (maybe none), # escapes not decoded
  kKeyword = 6,     // any other regular run
  kArrayOpen = 7,   // [
  kArrayClose = 8,  // ]
  kDictOpen = 9,    // <<
  kDictClose = 10,  // >>
  kProcOpen = 11,   // {
  kProcClose = 12,  // }
  kInvalid = 13,    // a ")" that opens nothing, or a ">" not followed by ">"
};

// A short text for a token kind, for messages and tests.
std::string_view ToString(Kind kind);

struct Token {
  Kind kind = Kind::kEOF;
  std::string_view raw;  // a view into the scanned bytes
  // The offset of the token's first byte ("(", "<" and "/" included); for kEOF the offset where
  // scanning stopped, the length of the data.
  int64_t pos = 0;
};

class Scanner {
 public:
  Scanner() = default;
  explicit Scanner(std::string_view data) : data_(data) {}

  // Scans `data` from `pos`, clamped to the data.
  void Reset(std::string_view data, int64_t pos) {
    data_ = data;
    SetPos(pos);
  }
  int64_t Pos() const { return pos_; }
  // Moves to `p`, clamped to 0..length of the data.
  void SetPos(int64_t p) {
    pos_ = p < 0 ? 0 : (p > static_cast<int64_t>(data_.size()) ? data_.size() : p);
  }
  std::string_view Bytes() const { return data_; }

  // Skips white space and comments; a comment ends before its line end, which is then skipped as
  // white space.
  inline void SkipSpace();
  // Where the comment at `p` ends: its first CR or LF, or the end of the data.
  size_t CommentEnd(size_t p) const;
  // Skips one CR if it is next, then one LF if that is next.
  void SkipEOL();
  // The next token; the position moves past it.
  [[gnu::always_inline]] inline Token Next();
  // When the next token (after white space) is a number of the common short shape, moves past it
  // and answers true with its value, which equals ParseNumber of the token. Otherwise answers
  // false, having skipped only the white space; Next then reads the token. The shape: one
  // optional sign, then digits with at most one point among them, at least one digit, at most 16
  // digits and point together, and then the end of the data or a byte that is not regular.
  inline bool NextShortNumber(double& value);

 private:
  Token Literal(size_t p);
  [[gnu::always_inline]] inline Token Regular(size_t p);

  std::string_view data_;
  int64_t pos_ = 0;
};

// Whether a name's raw bytes hold a "#" and so need AppendName.
inline bool NeedsNameDecode(std::string_view raw) { return raw.find('#') != raw.npos; }

// Append the decoded body of a literal string, a name or a hexadecimal string to `dst`; they
// never fail: malformed escapes decode as the rules of each say.
void AppendLiteral(std::string& dst, std::string_view raw);
void AppendName(std::string& dst, std::string_view raw);
void AppendHex(std::string& dst, std::string_view raw);

// The leading decimal integer of `raw` after one optional sign; the rest is ignored, no digits
// give 0, and a magnitude past the 64-bit range saturates at its end.
inline int64_t ParseInt(std::string_view raw);

// The leading decimal number of `raw` (signs, digits and at most one point; the rest is ignored).
// Long numbers are converted correctly rounded; a value beyond the double range is infinity; a
// leading "-" gives a negative result, -0 included.
inline double ParseNumber(std::string_view raw);

namespace internal {
// 10^0 to 10^22 are exact doubles, and dividing a mantissa of at most 16 digits by one of them
// is correctly rounded.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline bool IsDigit(char c) { return static_cast<unsigned>(c - '0') < 10; }
// The kind of a regular run by its shape alone, for runs the scanner's short way does not settle.
Kind ClassifyRegular(std::string_view run);
// The number readers for runs too long for the inline short ways.
int64_t ParseLongInt(std::string_view raw);
double ParseLongNumber(std::string_view raw);
}  // namespace internal

// Numbers are most tokens of most files: the short ways stay inline at every caller.
inline int64_t ParseInt(std::string_view raw) {
  const bool signed_run = !raw.empty() && (raw[0] == '+' || raw[0] == '-');
  const size_t i0 = signed_run ? 1 : 0;
  // Eighteen digits cannot pass the saturation point, so short runs skip the test.
  if (raw.size() - i0 > 18) return internal::ParseLongInt(raw);
  uint64_t mag = 0;
  for (size_t i = i0; i < raw.size() && internal::IsDigit(raw[i]); i++) {
    mag = mag * 10 + static_cast<uint64_t>(raw[i] - '0');
  }
  const auto v = static_cast<int64_t>(mag);
  return signed_run && raw[0] == '-' ? -v : v;
}

inline double ParseNumber(std::string_view raw) {
  const char* c = raw.data();
  const size_t n = raw.size();
  size_t i = 0;
  const bool negative = n > 0 && c[0] == '-';
  if (n > 0 && (negative || c[0] == '+')) {
    while (i < n && (c[i] == '+' || c[i] == '-')) i++;
  }
  // At most 16 bytes of digits and one point: the mantissa holds them and the division below
  // rounds as a full conversion does.
  if (n - i > 16) return internal::ParseLongNumber(raw);
  uint64_t m = 0;
  for (; i < n && internal::IsDigit(c[i]); i++) m = m * 10 + static_cast<unsigned>(c[i] - '0');
  size_t frac = 0;
  if (i < n && c[i] == '.') {
    const size_t from = ++i;
    for (; i < n && internal::IsDigit(c[i]); i++) m = m * 10 + static_cast<unsigned>(c[i] - '0');
    frac = i - from;
  }
  const double v = static_cast<double>(m) / internal::kPow10[frac];
  return negative ? -v : v;
}

inline void Scanner::SkipSpace() {
  const char* d = data_.data();
  const size_t n = data_.size();
  size_t p = static_cast<size_t>(pos_);
  while (p < n) {
    const auto b = static_cast<uint8_t>(d[p]);
    if (IsSpace(b)) {
      p++;
    } else if (b == '%') {
      p = CommentEnd(p);
    } else {
      break;
    }
  }
  pos_ = static_cast<int64_t>(p);
}

// The run of regular bytes from `p`, classified while it is read: most runs are numbers or
// short keywords, and one pass over them is enough.
inline Token Scanner::Regular(size_t p) {
  const char* d = data_.data();
  const size_t n = data_.size();
  size_t e = p;
  // A run that starts with anything but a sign, a digit or a point is a keyword.
  const char first = d[p];
  if (first != '+' && first != '-' && first != '.' && !internal::IsDigit(first)) {
    while (++e < n && IsRegular(static_cast<uint8_t>(d[e]))) {
    }
    pos_ = static_cast<int64_t>(e);
    return {Kind::kKeyword, std::string_view(d + p, e - p), static_cast<int64_t>(p)};
  }
  const bool sign = d[e] == '+' || d[e] == '-';
  if (sign) e++;
  const size_t digits_from = e;
  while (e < n && internal::IsDigit(d[e])) e++;
  size_t digits = e - digits_from;
  bool point = false;
  if (e < n && d[e] == '.') {
    point = true;
    const size_t frac_from = ++e;
    while (e < n && internal::IsDigit(d[e])) e++;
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
  return {internal::ClassifyRegular(run), run, static_cast<int64_t>(p)};
}

// Inline, so that the token stays in registers in the parsers' loops.
inline Token Scanner::Next() {
  SkipSpace();
  const char* d = data_.data();
  const size_t n = data_.size();
  const size_t p = static_cast<size_t>(pos_);
  if (p >= n) return {Kind::kEOF, {}, pos_};
  // Numbers and keywords are most tokens: they go first.
  if (IsRegular(static_cast<uint8_t>(d[p]))) return Regular(p);
  const auto at = static_cast<int64_t>(p);
  auto one = [&](Kind k) {
    pos_ = at + 1;
    return Token{k, std::string_view(d + p, 1), at};
  };
  switch (d[p]) {
    case '(':
      return Literal(p);
    case '/': {
      size_t e = p + 1;
      while (e < n && IsRegular(static_cast<uint8_t>(d[e]))) e++;
      pos_ = static_cast<int64_t>(e);
      return {Kind::kName, std::string_view(d + p + 1, e - p - 1), at};
    }
    case '<': {
      if (p + 1 < n && d[p + 1] == '<') {
        pos_ = at + 2;
        return {Kind::kDictOpen, data_.substr(p, 2), at};
      }
      size_t e = data_.find('>', p + 1);
      if (e == data_.npos) {
        pos_ = static_cast<int64_t>(n);
        return {Kind::kHexString, data_.substr(p + 1), at};
      }
      pos_ = static_cast<int64_t>(e + 1);
      return {Kind::kHexString, data_.substr(p + 1, e - p - 1), at};
    }
    case '>':
      if (p + 1 < n && d[p + 1] == '>') {
        pos_ = at + 2;
        return {Kind::kDictClose, data_.substr(p, 2), at};
      }
      return one(Kind::kInvalid);
    case ')':
      return one(Kind::kInvalid);
    case '[':
      return one(Kind::kArrayOpen);
    case ']':
      return one(Kind::kArrayClose);
    case '{':
      return one(Kind::kProcOpen);
    case '}':
      return one(Kind::kProcClose);
    default:
      break;
  }
  return Regular(p);
}

// The digits are read once, for the token's end and its value together: content streams are
// mostly numbers.
inline bool Scanner::NextShortNumber(double& value) {
  SkipSpace();
  const char* d = data_.data();
  const size_t n = data_.size();
  size_t e = static_cast<size_t>(pos_);
  // Names, strings and operators go to Next after one look.
  if (e >= n || !(internal::IsDigit(d[e]) || d[e] == '-' || d[e] == '.' || d[e] == '+')) {
    return false;
  }
  const bool negative = d[e] == '-';
  if (negative || d[e] == '+') e++;
  const size_t from = e;
  uint64_t m = 0;
  for (; e < n && internal::IsDigit(d[e]); e++) m = m * 10 + static_cast<unsigned>(d[e] - '0');
  size_t digits = e - from, frac = 0;
  const bool point = e < n && d[e] == '.';
  if (point) {
    const size_t frac_from = ++e;
    for (; e < n && internal::IsDigit(d[e]); e++) m = m * 10 + static_cast<unsigned>(d[e] - '0');
    frac = e - frac_from;
    digits += frac;
  }
  // A lone point or sign, a run too long to be read exactly here, or one that goes on with other
  // regular bytes is left to Next.
  if (digits == 0 || digits + point > 16 || (e < n && IsRegular(static_cast<uint8_t>(d[e])))) {
    return false;
  }
  value = static_cast<double>(m) / internal::kPow10[frac];
  if (negative) value = -value;
  pos_ = static_cast<int64_t>(e);
  return true;
}

}  // namespace tavry::pdfrender::lex

#endif  // TAVRY_PDFRENDER_PDF_LEX_LEX_H_
