/*
 * Decodes the raw bodies of literal strings, names and hexadecimal strings, appending to what dst
 * already holds. Each function makes one forward pass and turns malformed input into some output
 * instead of reporting it. Because dst may be reallocated, raw must not be a view into it.
 */
#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::lex {

void AppendLiteral(std::string& dst, std::string_view raw) {
  const size_t n = raw.size();
  // Decoding never lengthens a string, and most are plain text between rare escapes: runs are
  // copied whole.
  dst.reserve(dst.size() + n);
  size_t i = 0;
  while (i < n) {
    size_t plain = i;
    while (plain < n && raw[plain] != '\\' && raw[plain] != '\r') plain++;
    dst.append(raw.data() + i, plain - i);
    if (plain == n) return;
    i = plain;
    if (raw[i] == '\r') {
      dst.push_back('\n');
      // CR LF and a lone CR both become one LF.
      i += i + 1 < n && raw[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    // A backslash that ends the input is dropped.
    if (++i == n) return;
    const char c = raw[i++];
    switch (c) {
      case 'n':
        dst.push_back('\n');
        break;
      case 'r':
        dst.push_back('\r');
        break;
      case 't':
        dst.push_back('\t');
        break;
      case 'b':
        dst.push_back('\b');
        break;
      case 'f':
        dst.push_back('\f');
        break;
      // An escaped line end yields nothing, and CR LF counts as one.
      case '\n':
        break;
      case '\r':
        if (i < n && raw[i] == '\n') i++;
        break;
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = static_cast<unsigned>(c - '0');
          // At most three octal digits belong to an escape: \0534 gives byte 43, then a plain "4".
          for (int k = 0; k < 2 && i < n && raw[i] >= '0' && raw[i] <= '7'; k++) {
            v = v * 8 + static_cast<unsigned>(raw[i++] - '0');
          }
          // Keeps the low eight bits, so \777 gives 255.
          dst.push_back(static_cast<char>(v & 0xFF));
        } else {
          // Drops just the backslash, which is also how escaped parentheses and backslashes
          // decode.
          dst.push_back(c);
        }
    }
  }
}

void AppendName(std::string& dst, std::string_view raw) {
  const size_t n = raw.size();
  for (size_t i = 0; i < n; i++) {
    // Both digits must lie inside raw; otherwise the "#" is kept literally. "A#42" gives "AB".
    if (raw[i] == '#' && i + 2 < n) {
      int hi = HexVal(static_cast<uint8_t>(raw[i + 1]));
      int lo = HexVal(static_cast<uint8_t>(raw[i + 2]));
      if (hi >= 0 && lo >= 0) {
        dst.push_back(static_cast<char>(hi << 4 | lo));
        i += 2;
        continue;
      }
    }
    dst.push_back(raw[i]);
  }
}

void AppendHex(std::string& dst, std::string_view raw) {
  // Written through a pointer into room made beforehand: the digits are most of the bytes.
  const size_t at = dst.size();
  // One byte per digit pair, plus one for an odd last digit.
  dst.resize(at + raw.size() / 2 + 1);
  char* out = dst.data() + at;
  const size_t n = raw.size();
  int hi = -1;
  for (size_t i = 0; i < n; i++) {
    const int v = HexVal(static_cast<uint8_t>(raw[i]));
    if (v < 0) continue;
    if (hi >= 0) {
      *out++ = static_cast<char>(hi << 4 | v);
      hi = -1;
    } else if (int lo; i + 1 < n && (lo = HexVal(static_cast<uint8_t>(raw[i + 1]))) >= 0) {
      *out++ = static_cast<char>(v << 4 | lo);
      i++;
    } else {
      // The digit waits here while non-hex bytes are skipped: "4 8 6" gives 0x48, then 0x60 from
      // the padding below.
      hi = v;
    }
  }
  if (hi >= 0) *out++ = static_cast<char>(hi << 4);
  // Cuts off the room that skipped bytes left unused.
  dst.resize(static_cast<size_t>(out - dst.data()));
}

}  // namespace tavry::pdfrender::lex
