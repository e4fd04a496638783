// Element reads of Part 2 transform arrays and the irreversible component transform.
//
// Thread safety: pure functions over the caller's buffers.
#ifndef TAVRY_PDFRENDER_JPX_MCT_H_
#define TAVRY_PDFRENDER_JPX_MCT_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavry::pdfrender::jpx {

inline constexpr size_t kMctElementSize[4] = {2, 4, 4, 8};

// Element i of an array of `element_type` as a 32-bit integer: int16 unsigned, int32 signed,
// floats truncated toward zero and clamped to the int32 range, NaN as 0.
// REQUIRES: (i + 1) × the element size ≤ data.size(); else throws guard::Fault.
int32_t MctReadInt32(std::span<const uint8_t> data, uint32_t element_type, size_t i);

// Y, Cb, Cr to R, G, B in place, each product and sum rounded to float32. The words hold float32
// values as bit patterns, as the irreversible tile buffers do.
// REQUIRES: the three spans have equal length.
void MctDecodeReal(std::span<int32_t> c0, std::span<int32_t> c1, std::span<int32_t> c2);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_MCT_H_
