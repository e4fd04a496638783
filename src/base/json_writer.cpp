/*
 * Builds JSON text in one output string, deciding commas, line breaks and indentation from a stack
 * of flags, one per open container. Keys and values pass through BeforeValue, which writes the
 * separator; a key then sets `after_key_` so that its value follows without one. Beginning a
 * container pushes a flag and ending it pops that flag, and Finish demands an empty stack before
 * it hands the text over. The string, number and Base64 helpers keep no state and work without a
 * writer.
 */
#include "base/json_writer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/floats.h"
#include "base/panic.h"
#include "base/utf8.h"

namespace tavry::base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char32_t r) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

// The ASCII bytes the writer copies unchanged, as a table: state files put megabytes of text
// through this test one byte at a time.
constexpr std::array<bool, 256> kPlainJsonByte = [] {
  std::array<bool, 256> plain{};
  // Control bytes below 0x20 and all bytes from 0x80 up stay false, which sends them to the
  // escaping and decoding branches. 0x7F counts as plain.
  for (int b = 0x20; b < 0x80; ++b) {
    plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
  }
  return plain;
}();

bool PlainJsonByte(unsigned char b) { return kPlainJsonByte[b]; }

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Runs of characters written as they are go in at once: state files hold megabytes of them.
    size_t run = i;
    while (run < s.size() && PlainJsonByte(static_cast<unsigned char>(s[run]))) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendUnicodeEscape(out, b);
          break;
        default:
          if (b < 0x20) {
            AppendUnicodeEscape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      i++;
      continue;
    }
    DecodedRune d = DecodeRune(s, i);
    // The width tells an undecodable byte from a real U+FFFD in the text, which takes three bytes
    // and is copied as it is. Advancing by one byte gives each bad byte its own replacement.
    if (d.rune == kRuneError && d.width == 1) {
      out += "\\ufffd";
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      AppendUnicodeEscape(out, d.rune);
    } else {
      out.append(s.substr(i, d.width));
    }
    i += d.width;
  }
  out += '"';
}

std::string FormatJsonNumber(double v) {
  if (!std::isfinite(v)) return "";
  double mag = std::fabs(v);
  // Zero needs its own test because it lies below 1e-6 yet is written as a plain decimal. 1e20 is
  // still written in full, while 1e21 takes an exponent.
  if (mag == 0 || (mag >= 1e-6 && mag < 1e21)) return FormatFloatF(v);
  std::string e = FormatFloatE(v);
  // A negative two-digit exponent with a leading zero loses the zero: 1e-07 becomes 1e-7.
  size_t n = e.size();
  if (n >= 4 && e[n - 4] == 'e' && e[n - 3] == '-' && e[n - 2] == '0') e.erase(n - 2, 1);
  return e;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

void AppendBase64(std::string& dst, std::span<const uint8_t> bytes) {
  // EVP_EncodeBlock counts in int: whole groups of three bytes at a time, far below its limit.
  constexpr size_t kStep = size_t{3} << 28;
  size_t at = dst.size();
  // The resize may move the buffer, so `bytes` must not point into `dst`.
  dst.resize(at + Base64Size(bytes.size()));
  // Since the step is a multiple of three, padding can appear only in the last piece. A full step
  // of 805306368 bytes becomes 1073741824 characters, which still fits an int.
  for (size_t i = 0; i < bytes.size(); i += kStep) {
    const size_t n = std::min(kStep, bytes.size() - i);
    // EVP_EncodeBlock also writes a NUL after its text but leaves it out of the count. The next
    // piece overwrites it, and the last one lands on the string's own terminator.
    at += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(dst.data() + at),
                                              bytes.data() + i, static_cast<int>(n)));
  }
}

void JsonWriter::NewLine() {
  out_ += '\n';
  for (size_t i = 0; i < has_items_.size(); i++) out_ += indent_;
}

void JsonWriter::BeforeValue() {
  // The key has already written the comma and line break for this pair. In {"a":1,"b":2} the comma
  // comes from Key("b"), and the 2 only clears the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value at the top level has no container, hence no separator.
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (!indent_.empty()) NewLine();
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  if (has_items_.empty()) throw Panic("JsonWriter: EndObject without BeginObject");
  bool items = has_items_.back();
  has_items_.pop_back();
  // The flag is popped first, so NewLine indents one level less and the bracket lines up with the
  // line that opened the container. Without items there is no line break, which keeps {} together.
  if (items && !indent_.empty()) NewLine();
  out_ += '}';
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  if (has_items_.empty()) throw Panic("JsonWriter: EndArray without BeginArray");
  bool items = has_items_.back();
  has_items_.pop_back();
  if (items && !indent_.empty()) NewLine();
  out_ += ']';
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t v) {
  BeforeValue();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  return *this;
}

JsonWriter& JsonWriter::Uint(uint64_t v) {
  BeforeValue();
  char digits[24];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
  return *this;
}

namespace {

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool JsonNumberGrammar(std::string_view s) {
  size_t i = 0;
  // Moves `i` past a run of digits and answers its length, so 0 means that a required digit is
  // missing.
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero ends the integer part: in "01" the 1 is left over, and the comparison at the
  // end refuses the text.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

}  // namespace

JsonWriter& JsonWriter::NumberText(std::string_view text) {
  if (!JsonNumberGrammar(text)) {
    // Double and String call BeforeValue themselves, so it must not run before this branch; a
    // second call would write an extra comma inside an array.
    auto parsed = ParseFloat(text);
    if (parsed.ok() && std::isfinite(*parsed)) return Double(*parsed);
    return String(text);
  }
  BeforeValue();
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::Double(double v) {
  BeforeValue();
  std::string text = FormatJsonNumber(v);
  // Empty text marks an infinity or NaN. Writing null lets the chain of calls go on, and only the
  // first such value is kept for the error from Finish.
  if (text.empty()) {
    if (!unsupported_) unsupported_ = FormatFloatG(v);
    text = "null";
  }
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view s) {
  BeforeValue();
  AppendJsonString(out_, s);
  return *this;
}

JsonWriter& JsonWriter::Bytes(std::span<const uint8_t> bytes) {
  BeforeValue();
  // The Base64 alphabet has no character that needs escaping, so the text goes between the quotes
  // directly.
  out_ += '"';
  out_ += Base64Encode(bytes);
  out_ += '"';
  return *this;
}

// Unbalanced calls panic, while a non-finite number comes back as an error. The text is moved out,
// so this is the writer's last call.
Result<std::string> JsonWriter::Finish() {
  if (!has_items_.empty() || after_key_) throw Panic("JsonWriter: Finish inside an open value");
  if (unsupported_)
    return Error::WrapText("json: unsupported value: " + *unsupported_, ErrJsonUnsupportedValue);
  return std::move(out_);
}

}  // namespace tavry::base
