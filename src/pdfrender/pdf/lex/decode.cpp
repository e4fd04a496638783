#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::lex {

void AppendLiteral(std::string& dst, std::string_view raw) {
  const size_t plain = raw.find_first_of("\\\r");
  if (plain == raw.npos) {
    dst.append(raw);
    return;
  }
  dst.append(raw.substr(0, plain));
  const size_t n = raw.size();
  for (size_t i = plain; i < n; i++) {
    char c = raw[i];
    if (c == '\r') {
      dst.push_back('\n');
      if (i + 1 < n && raw[i + 1] == '\n') i++;
      continue;
    }
    if (c != '\\') {
      dst.push_back(c);
      continue;
    }
    if (++i == n) return;
    c = raw[i];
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
      case '\n':
        break;
      case '\r':
        if (i + 1 < n && raw[i + 1] == '\n') i++;
        break;
      default:
        if (c >= '0' && c <= '7') {
          unsigned v = static_cast<unsigned>(c - '0');
          for (int k = 0; k < 2 && i + 1 < n && raw[i + 1] >= '0' && raw[i + 1] <= '7'; k++) {
            v = v * 8 + static_cast<unsigned>(raw[++i] - '0');
          }
          dst.push_back(static_cast<char>(v & 0xFF));
        } else {
          dst.push_back(c);
        }
    }
  }
}

void AppendName(std::string& dst, std::string_view raw) {
  const size_t n = raw.size();
  for (size_t i = 0; i < n; i++) {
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
  dst.reserve(dst.size() + raw.size() / 2 + 1);
  int hi = -1;
  for (char c : raw) {
    int v = HexVal(static_cast<uint8_t>(c));
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      dst.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  if (hi >= 0) dst.push_back(static_cast<char>(hi << 4));
}

}  // namespace tavry::pdfrender::lex
