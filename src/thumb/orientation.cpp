/*
 * Finds the orientation tag of a JPEG by walking its marker segments up to the EXIF one, then the
 * entries of the TIFF directory inside it. Anything that does not parse ends the search with 1,
 * meaning as stored.
 */
#include <cstdint>

#include "thumb/thumb.h"

namespace tavry::thumb {

namespace {

// Does no bounds check: callers make sure that size bytes exist at the offset.
uint32_t Get(std::string_view b, uint64_t at, int size, bool little) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) {
    const uint32_t byte = static_cast<uint8_t>(b[at + (little ? size - 1 - i : i)]);
    v = (v << 8) | byte;
  }
  return v;
}

// The orientation in EXIF data, a TIFF structure. Offsets are 32-bit numbers from the file:
// the arithmetic on them is in 64 bits so that none wraps.
int ExifOrientation(std::string_view tiff) {
  if (tiff.size() < 8) return 1;
  bool little;
  if (tiff.substr(0, 2) == "II") {
    little = true;
  } else if (tiff.substr(0, 2) == "MM") {
    little = false;
  } else {
    return 1;
  }
  const uint64_t dir = Get(tiff, 4, 4, little);
  if (dir < 8 || tiff.size() < dir + 2) return 1;
  const uint32_t count = Get(tiff, dir, 2, little);
  for (uint64_t i = 0; i < count; ++i) {
    // With a directory at 8 the entries start at 10, 22, 34 and so on, and the value of the first
    // is at 18.
    const uint64_t entry = dir + 2 + 12 * i;
    if (entry + 12 > tiff.size()) return 1;
    if (Get(tiff, entry, 2, little) == 274) {
      const uint32_t v = Get(tiff, entry + 8, 2, little);
      return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
  }
  return 1;
}

}  // namespace

int Orientation(std::string_view b) {
  if (b.size() < 4 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xD8) {
    return 1;
  }
  size_t at = 2;
  // The subtraction cannot wrap: at never passes the end, since each step is checked against what
  // is left.
  while (b.size() - at >= 4) {
    if (static_cast<uint8_t>(b[at]) != 0xFF) return 1;
    const uint8_t marker = static_cast<uint8_t>(b[at + 1]);
    // These markers stand alone, with no length after them.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return 1;
    const size_t len = Get(b, at + 2, 2, false);
    // The length counts its own two bytes, so less than 2 is invalid.
    if (len < 2 || len > b.size() - at - 2) return 1;
    // The explicit 6 is needed because the literal contains zero bytes.
    if (marker == 0xE1 && len > 8 && b.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
      return ExifOrientation(b.substr(at + 10, len - 8));
    }
    at += 2 + len;
  }
  return 1;
}

}  // namespace tavry::thumb
