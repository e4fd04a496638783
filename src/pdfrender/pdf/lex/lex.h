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
  // Skips one CR if it is next, then one LF if that is next.
  void SkipEOL();
  // The next token; the position moves past it.
  inline Token Next();

 private:
  Token Literal(size_t p);
  Token Regular(size_t p);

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
int64_t ParseInt(std::string_view raw);

// The leading decimal number of `raw` (signs, digits and at most one point; the rest is ignored).
// Long numbers are converted correctly rounded; a value beyond the double range is infinity; a
// leading "-" gives a negative result, -0 included.
double ParseNumber(std::string_view raw);

inline void Scanner::SkipSpace() {
  const size_t n = data_.size();
  size_t p = static_cast<size_t>(pos_);
  while (p < n) {
    auto b = static_cast<uint8_t>(data_[p]);
    if (IsSpace(b)) {
      p++;
    } else if (b == '%') {
      while (p < n && data_[p] != '\r' && data_[p] != '\n') p++;
    } else {
      break;
    }
  }
  pos_ = static_cast<int64_t>(p);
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

}  // namespace tavry::pdfrender::lex

#endif  // TAVRY_PDFRENDER_PDF_LEX_LEX_H_
