// Hand-written rather than nlohmann's SAX parser: its lexer copies every string byte by byte
// into a token buffer and every key into a fresh string, which made reading a 10,000-note state
// file cost several times what decrypting it does.
#include "reconcile/notestate/json_cursor.h"

#include <cstring>
#include <vector>

#include "base/utf8.h"

namespace tavry::reconcile {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes a code point up to 0x10FFFF that is no surrogate; ReadEscape lets nothing else through.
// 0xE9 falls in the two-byte case and gives C3 A9.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The run of bytes from `p` that stand for themselves in a string, and whether one of them is
// outside ASCII (so the run needs its UTF-8 checked).
const char* PlainRun(const char* p, const char* end, bool& wide) {
  unsigned char any = 0;
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    any |= c;
  }
  wide = (any & 0x80) != 0;
  return p;
}

}  // namespace

void JsonCursor::SkipSpace() {
  while (p_ != end_ && IsSpace(*p_)) ++p_;
}

// Judges by the first byte alone and consumes only white space, so "nul" still counts as null here
// and fails later in Literal. kNone stands for the end of input, an earlier failure or a byte that
// starts no value.
JsonCursor::Type JsonCursor::Peek() {
  if (failed_) return Type::kNone;
  SkipSpace();
  if (p_ == end_) return Type::kNone;
  switch (*p_) {
    case '{':
      return Type::kObject;
    case '[':
      return Type::kArray;
    case '"':
      return Type::kString;
    case 't':
    case 'f':
      return Type::kBool;
    case 'n':
      return Type::kNull;
    default:
      return *p_ == '-' || IsDigit(*p_) ? Type::kNumber : Type::kNone;
  }
}

// A value of another type gives false without failing the cursor, which stays before that value,
// so the caller may still read or Skip it. The same holds for the other typed readers.
bool JsonCursor::BeginObject() {
  if (Peek() != Type::kObject) return false;
  ++p_;
  first_ = true;
  return true;
}

bool JsonCursor::BeginArray() {
  if (Peek() != Type::kArray) return false;
  ++p_;
  first_ = true;
  return true;
}

// False means either the closing bracket, now consumed, or a failure; failed_ tells them apart.
// One flag serves all depths: in [[],1] the inner array's end clears first_, so the outer array
// then demands the comma before 1.
bool JsonCursor::BeforeItem(char close) {
  if (failed_) return false;
  SkipSpace();
  if (p_ == end_) return Fail();
  if (*p_ == close) {
    ++p_;
    first_ = false;  // the container was an item of the one around it
    return false;
  }
  if (!first_) {
    if (*p_ != ',') return Fail();
    ++p_;
    SkipSpace();
    if (p_ == end_ || *p_ == close) return Fail();  // a trailing comma
  }
  first_ = false;
  return true;
}

// The key points into the input, or into key_ when it held an escape. NextKey and Skip reuse key_,
// so use or copy the key before calling either.
bool JsonCursor::NextKey(std::string_view& key) {
  if (!BeforeItem('}')) return false;
  if (*p_ != '"') return Fail();
  if (!ReadString(key_, &key)) return false;
  SkipSpace();
  if (p_ == end_ || *p_ != ':') return Fail();
  ++p_;
  return true;
}

bool JsonCursor::NextItem() { return BeforeItem(']'); }

bool JsonCursor::ReadHex4(uint32_t& out) {
  if (end_ - p_ < 4) return Fail();
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *p_++;
    uint32_t d;
    if (IsDigit(c)) {
      d = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return Fail();
    }
    out = out << 4 | d;
  }
  return true;
}

bool JsonCursor::ReadEscape(std::string& out) {
  if (p_ == end_) return Fail();
  const char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      out += c;
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return Fail();
  }
  uint32_t cp;
  if (!ReadHex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return Fail();  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t low;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Fail();
    p_ += 2;
    if (!ReadHex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return Fail();
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUTF8(out, cp);
  return true;
}

// Expects p_ on the opening quote. A string without escapes needs one pass: a given `view` points
// into the input and `out` is left untouched. The first escape switches to building the text in
// `out`, piece by piece, and `view` then refers to `out`.
bool JsonCursor::ReadString(std::string& out, std::string_view* view) {
  ++p_;  // the opening quote
  const char* start = p_;
  bool wide;
  p_ = PlainRun(p_, end_, wide);
  if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return Fail();
  const std::string_view plain(start, static_cast<size_t>(p_ - start));
  if (wide && !base::ValidUTF8(plain)) return Fail();
  if (*p_ == '"') {
    ++p_;
    if (view != nullptr) {
      *view = plain;
    } else {
      out.assign(plain);
    }
    return true;
  }
  out.assign(plain);
  while (true) {
    if (p_ == end_) return Fail();
    const char c = *p_;
    if (c == '"') {
      ++p_;
      break;
    }
    if (c == '\\') {
      ++p_;
      if (!ReadEscape(out)) return false;
      continue;
    }
    const char* run = p_;
    p_ = PlainRun(p_, end_, wide);
    if (p_ == run) return Fail();  // a raw control character
    const std::string_view part(run, static_cast<size_t>(p_ - run));
    // Checked per run between escapes, so a multi-byte character split by a backslash is rejected.
    if (wide && !base::ValidUTF8(part)) return Fail();
    out.append(part);
  }
  if (view != nullptr) *view = out;
  return true;
}

bool JsonCursor::String(std::string& out) {
  if (Peek() != Type::kString) return false;
  return ReadString(out, nullptr);
}

bool JsonCursor::Literal(std::string_view word) {
  if (static_cast<size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0) {
    return Fail();
  }
  p_ += word.size();
  return true;
}

bool JsonCursor::Bool(bool& out) {
  if (Peek() != Type::kBool) return false;
  out = *p_ == 't';
  return Literal(out ? "true" : "false");
}

bool JsonCursor::Null() {
  if (Peek() != Type::kNull) return false;
  return Literal("null");
}

// Checks the shape without computing a value. A leading 0 stands alone, so "01" stops after the 0
// and the leftover 1 is met by the next call. A fraction or exponent clears `integer`, even for
// 1.0 or 1e2.
bool JsonCursor::ScanNumber(bool& integer) {
  integer = true;
  if (p_ != end_ && *p_ == '-') ++p_;
  if (p_ == end_ || !IsDigit(*p_)) return Fail();
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ != end_ && *p_ == '.') {
    integer = false;
    ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return Fail();
    while (p_ != end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    integer = false;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return Fail();
    while (p_ != end_ && IsDigit(*p_)) ++p_;
  }
  return true;
}

// True with `fits` false means a well-formed number that is no int64_t: the cursor has passed it
// and `out` is unchanged.
bool JsonCursor::Int(int64_t& out, bool& fits) {
  if (Peek() != Type::kNumber) return false;
  const char* start = p_;
  bool integer;
  if (!ScanNumber(integer)) return false;
  fits = false;
  if (!integer) return true;
  const bool negative = *start == '-';
  // Accumulated as a negative number, whose range reaches one further than the positive one.
  int64_t v = 0;
  for (const char* d = start + (negative ? 1 : 0); d != p_; ++d) {
    const int digit = *d - '0';
    // Tested before multiplying, as signed overflow is undefined. At v = -922337203685477580 a
    // digit 8 passes and gives INT64_MIN, while for 9 the bound is -922337203685477579 and the
    // number does not fit.
    if (v < (INT64_MIN + digit) / 10) return true;
    v = v * 10 - digit;
  }
  // Without a minus sign this is 9223372036854775808, one above INT64_MAX, and negating v would
  // overflow.
  if (!negative && v == INT64_MIN) return true;
  out = negative ? v : -v;
  fits = true;
  return true;
}

// Keeps its own stack, so deep nesting uses heap rather than call stack. The first pass reads the
// value itself; later passes step through the innermost open container until none is left.
bool JsonCursor::Skip() {
  // One entry per open container: whether it is an object.
  std::vector<bool> open;
  do {
    if (!open.empty()) {
      const bool object = open.back();
      if (object) {
        std::string_view key;
        if (!NextKey(key)) {
          if (failed_) return false;
          open.pop_back();
          // In a do-while, continue goes to the condition, so closing the outermost container ends
          // the loop instead of reading another value.
          continue;
        }
      } else if (!NextItem()) {
        if (failed_) return false;
        open.pop_back();
        continue;
      }
    }
    switch (Peek()) {
      case Type::kObject:
        BeginObject();
        open.push_back(true);
        break;
      case Type::kArray:
        BeginArray();
        open.push_back(false);
        break;
      case Type::kString:
        if (!ReadString(key_, nullptr)) return false;
        break;
      case Type::kBool: {
        bool b;
        if (!Bool(b)) return false;
        break;
      }
      case Type::kNull:
        if (!Null()) return false;
        break;
      case Type::kNumber: {
        bool integer;
        if (!ScanNumber(integer)) return false;
        break;
      }
      case Type::kNone:
        return Fail();
    }
  } while (!open.empty());
  return true;
}

// Meant for after the top-level value: anything but white space still left gives false without
// marking a failure.
bool JsonCursor::Finished() {
  if (failed_) return false;
  SkipSpace();
  return p_ == end_;
}

}  // namespace tavry::reconcile
