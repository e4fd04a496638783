// Standard padded base64, decoded in one pass into a buffer sized by the text itself.
#include <fmt/format.h>

#include <array>

#include "webcapture/wire.h"

namespace tavry::webcapture {
namespace {

constexpr uint8_t kBad = 0xff;
constexpr uint8_t kPad = 0xfe;

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> t{};
  for (uint8_t& v : t) v = kBad;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<uint8_t>(kAlphabet[i])] = i;
  t['='] = kPad;
  return t;
}
constexpr std::array<uint8_t, 256> kTable = MakeTable();

base::Error Illegal(size_t at) {
  return base::Error::New(fmt::format("illegal base64 data at input byte {}", at));
}

}  // namespace

base::Result<std::string> DecodeBase64(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  char* d = out.data();
  size_t i = 0;
  // Whole groups without padding, the common case, four table reads and three stores each.
  while (i + 4 < n || (i + 4 == n && in[n - 1] != '=')) {
    const uint32_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]],
                   e = kTable[in[i + 3]];
    if ((a | b | c | e) & 0x80) {
      for (size_t k = 0; k < 4; ++k) {
        if (kTable[in[i + k]] & 0x80) return Illegal(i + k);
      }
    }
    const uint32_t v = a << 18 | b << 12 | c << 6 | e;
    d[0] = static_cast<char>(v >> 16);
    d[1] = static_cast<char>(v >> 8);
    d[2] = static_cast<char>(v);
    d += 3;
    i += 4;
  }
  if (i == n) return out;
  // The last group: "xx==" or "xxx=", or a text whose length is not a multiple of four.
  uint32_t v = 0;
  size_t digits = 0;
  for (size_t k = 0; k < 4; ++k) {
    if (i + k >= n) return Illegal(n);
    const uint8_t x = kTable[in[i + k]];
    if (x == kPad) {
      if (k < 2 || (k == 2 && (i + 3 >= n || in[i + 3] != '='))) return Illegal(i + k);
      break;
    }
    if (x == kBad) return Illegal(i + k);
    v |= uint32_t{x} << (18 - 6 * k);
    ++digits;
  }
  const size_t bytes = digits - 1;
  if (i + 4 != n) return Illegal(i + 4);
  for (size_t k = 0; k < bytes; ++k) *d++ = static_cast<char>(v >> (16 - 8 * k));
  out.resize(static_cast<size_t>(d - out.data()));
  return out;
}

}  // namespace tavry::webcapture
