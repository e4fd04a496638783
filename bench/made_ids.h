// Ids of the records the rights benchmarks make up: 16 bytes, a tag in the first and a number in
// the last two, as 32 lower-case hex digits, so that every kind of record keeps ids of its own.
#ifndef TAVRY_BENCH_MADE_IDS_H_
#define TAVRY_BENCH_MADE_IDS_H_

#include <array>
#include <cstdint>
#include <string>

#include "base/crypto.h"

inline std::string Hex16(int n, char tag) {
  std::array<uint8_t, 16> b{};
  b[0] = static_cast<uint8_t>(tag);
  b[14] = static_cast<uint8_t>(n >> 8);
  b[15] = static_cast<uint8_t>(n);
  return tavry::base::Hex(b);
}

#endif  // TAVRY_BENCH_MADE_IDS_H_
