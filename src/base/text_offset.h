// Offsets into text, kept apart by their unit: a byte offset cannot stand where a code-point or a
// UTF-16 offset is expected, and none mixes with a plain integer by accident.
//
//   RuneOffset start{5};
//   RuneOffset end = start + 3;        // RuneOffset{8}
//   int64_t n = (end - start);         // a difference is a plain count
#ifndef TAVRY_BASE_TEXT_OFFSET_H_
#define TAVRY_BASE_TEXT_OFFSET_H_

#include <compare>
#include <cstdint>
#include <ostream>

namespace tavry::base {

template <typename Unit>
struct TextOffset {
  int64_t value = 0;

  friend auto operator<=>(const TextOffset&, const TextOffset&) = default;
  friend TextOffset operator+(TextOffset a, int64_t n) { return TextOffset{a.value + n}; }
  friend int64_t operator-(TextOffset a, TextOffset b) { return a.value - b.value; }
  friend std::ostream& operator<<(std::ostream& os, const TextOffset& o) {
    return os << o.value << Unit::kSuffix;
  }
};

struct ByteUnit {
  static constexpr const char* kSuffix = "b";
};
struct RuneUnit {
  static constexpr const char* kSuffix = "r";
};
struct Utf16Unit {
  static constexpr const char* kSuffix = "u";
};

using ByteOffset = TextOffset<ByteUnit>;    // bytes of UTF-8 text
using RuneOffset = TextOffset<RuneUnit>;    // code points, each invalid byte counting one
using Utf16Offset = TextOffset<Utf16Unit>;  // UTF-16 code units

}  // namespace tavry::base

#endif  // TAVRY_BASE_TEXT_OFFSET_H_
