// The sampled characterisation of process inks in sRGB: 9 nodes per ink (ink index i stands for
// the 8-bit value 32 i), three bytes per node.
#ifndef TAVRY_PDFRENDER_COLOR_CMYK_TABLE_H_
#define TAVRY_PDFRENDER_COLOR_CMYK_TABLE_H_

#include <array>
#include <cstdint>

namespace tavry::pdfrender::color {

inline constexpr int kCMYKNodes = 9;

// The node at ink indices (c, m, y, k), each 0..8, entry ((c * 9 + m) * 9 + y) * 9 + k.
using CMYKTable =
    std::array<std::array<uint8_t, 3>, kCMYKNodes * kCMYKNodes * kCMYKNodes * kCMYKNodes>;

// Built once on first use; safe from any thread.
const CMYKTable& ProcessInks();

}  // namespace tavry::pdfrender::color

#endif  // TAVRY_PDFRENDER_COLOR_CMYK_TABLE_H_
