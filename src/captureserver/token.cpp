/*
 * Writes random bytes as a hexadecimal token, and compares a presented text with a token by
 * gathering all differences before deciding.
 */
#include "captureserver/token.h"

#include <array>
#include <cstdint>

#include "base/crypto.h"

namespace tavry::captureserver {

std::string NewCaptureToken() {
  std::array<uint8_t, 16> bytes;
  base::RandomBytes(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (uint8_t b : bytes) {
    // High digit first: the byte 0x3f becomes "3f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

bool TokenMatches(std::string_view got, std::string_view token) {
  if (got.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    diff |= static_cast<unsigned char>(got[i] ^ token[i]);
  }
  return diff == 0;
}

}  // namespace tavry::captureserver
