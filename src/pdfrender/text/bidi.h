// Reading direction of code points, and the split of a line into direction runs. There is no
// full bidirectional algorithm here: no embedding levels, no mirrored brackets.
#ifndef TAVRY_PDFRENDER_TEXT_BIDI_H_
#define TAVRY_PDFRENDER_TEXT_BIDI_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavry::pdfrender::text {

enum class Direction : uint8_t { kNeutral = 0, kLeft = 1, kWeak = 2, kRight = 3 };

// The class of the low 16 bits of r (so U+1F600 is classed as U+F600).
Direction BidiDirection(int32_t r);

struct Segment {
  size_t start = 0, count = 0;
  Direction dir = Direction::kNeutral;
  friend bool operator==(const Segment&, const Segment&) = default;
};

struct BidiString {
  std::vector<Segment> runs;  // in the order to use: reversed when the overall is right
  Direction overall = Direction::kLeft;
};

// A string that starts with a non-neutral value begins with an empty neutral run. Right wins
// only with more right runs than left ones.
BidiString NewBidiString(std::span<const int32_t> values);

}  // namespace tavry::pdfrender::text

#endif  // TAVRY_PDFRENDER_TEXT_BIDI_H_
