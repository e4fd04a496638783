// Notes and bodies the bucket round tests and benchmarks fill stores with.
#ifndef TAVRY_VSYNC_BUCKETSYNC_ROUND_TEST_UTIL_H_
#define TAVRY_VSYNC_BUCKETSYNC_ROUND_TEST_UTIL_H_

#include <cstdint>
#include <string>

#include "vsync/ids/ids.h"

namespace tavry::vsync::testing {

// Note i of a test, in the order the store lists notes.
inline NoteID NoteNumber(int i) {
  NoteID note{};
  note[0] = 0x40;
  note[13] = static_cast<uint8_t>(i >> 16);
  note[14] = static_cast<uint8_t>(i >> 8);
  note[15] = static_cast<uint8_t>(i);
  return note;
}

// Text zstd cannot fold away, so that a chunk is about as large as the text it carries.
inline std::string Filler(size_t size, int seed) {
  std::string out(size, 'a');
  uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>('0' + x % 75);
  }
  return out;
}

}  // namespace tavry::vsync::testing

#endif  // TAVRY_VSYNC_BUCKETSYNC_ROUND_TEST_UTIL_H_
