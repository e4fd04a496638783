/*
 * Turns ASCII85, hexadecimal and run-length data back into bytes. On a bad character, a truncated
 * run or a size limit hit while decoding, Ascii85 and RunLength return what they have beside the
 * error; AsciiHex checks its size beforehand and then returns nothing.
 */
#include <algorithm>

#include "pdfrender/pdf/filter/decoders.h"
#include "pdfrender/pdf/lex/lex.h"

namespace tavry::pdfrender::filter::internal {
namespace {

// Takes bytes from the top down: 0x41424300 with bytes = 3 gives "ABC".
void AppendBigEndian(std::string& out, uint32_t v, int bytes) {
  for (int k = 0; k < bytes; k++) out.push_back(static_cast<char>(v >> (24 - 8 * k)));
}

}  // namespace

Decoded Ascii85(std::string_view data, int64_t max) {
  std::string out;
  out.reserve(std::min(data.size() / 5 * 4 + 4, max > 0 ? static_cast<size_t>(max) + 1 : SIZE_MAX));
  // A group's value is taken modulo 2^32, so an out-of-range group wraps instead of failing.
  uint32_t value = 0;
  int count = 0;
  for (char ch : data) {
    auto c = static_cast<uint8_t>(ch);
    if (lex::IsSpace(c)) continue;
    if (c == '~') break;
    // Four zero bytes, but only between groups; inside one, z lies above 'u' and is an error.
    if (c == 'z' && count == 0) {
      out.append(4, '\0');
    } else if (c < '!' || c > 'u') {
      return {std::move(out), ErrBadASCII85};
    } else {
      value = value * 85 + (c - '!');
      if (++count < 5) continue;
      AppendBigEndian(out, value, 4);
      value = 0;
      count = 0;
    }
    if (OverLimit(std::ssize(out), max)) {
      out.resize(static_cast<size_t>(max));
      return {std::move(out), ErrSizeLimit};
    }
  }
  if (count >= 2) {
    // Padding with the highest digit makes up for the digits cut off: "9`" becomes 24, 63, 84, 84,
    // 84, whose top byte is 0x4D, "M". A single leftover character yields nothing.
    for (int k = count; k < 5; k++) value = value * 85 + ('u' - '!');
    AppendBigEndian(out, value, count - 1);
  }
  return {std::move(out), std::nullopt};
}

Decoded AsciiHex(std::string_view data, int64_t max) {
  // An upper bound, counting whitespace and anything after '>'.
  if (OverLimit(static_cast<int64_t>(data.size() / 2 + 1), max)) return {"", ErrSizeLimit};
  std::string_view body = data.substr(0, data.find('>'));
  std::string out;
  out.reserve(body.size() / 2 + 1);
  lex::AppendHex(out, body);
  return {std::move(out), std::nullopt};
}

Decoded RunLength(std::string_view data, int64_t max) {
  std::string out;
  out.reserve(std::min(2 * data.size(), max > 0 ? static_cast<size_t>(max) + 1 : SIZE_MAX));
  size_t i = 0;
  while (i < data.size()) {
    const auto n = static_cast<uint8_t>(data[i++]);
    if (n == 128) break;
    bool cut = false;
    if (n < 128) {
      // A length byte of 2 copies the next 3 bytes, while 254 repeats the next byte 257 - 254 = 3
      // times.
      size_t want = size_t{n} + 1, have = std::min(want, data.size() - i);
      out.append(data.substr(i, have));
      i += have;
      cut = have < want;
    } else if (i < data.size()) {
      out.append(257 - n, data[i++]);
    } else {
      cut = true;
    }
    // Tested before cut, so the size limit is the error reported when both apply.
    if (OverLimit(std::ssize(out), max)) {
      out.resize(static_cast<size_t>(max));
      return {std::move(out), ErrSizeLimit};
    }
    if (cut) return {std::move(out), ErrTruncatedRunLength};
  }
  return {std::move(out), std::nullopt};
}

}  // namespace tavry::pdfrender::filter::internal
