/*
 * Converts big-endian MCT array elements to int32_t and applies the inverse real colour transform
 * in place. The transform's spans hold float bit patterns in int32_t storage, on input and output
 * alike, so their values are not usable as integers.
 */
#include "pdfrender/jpx/mct.h"

#include <bit>
#include <cmath>

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
namespace {

uint64_t BigEndian(std::span<const uint8_t> b) {
  uint64_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}

// Casting an out-of-range double or a NaN is undefined, so NaN becomes 0 and large values
// saturate. The rest truncate toward zero: -2.7 gives -2.
int32_t FromDouble(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace

int32_t MctReadInt32(std::span<const uint8_t> data, uint32_t element_type, size_t i) {
  guard::Check(element_type < 4, "MCT element type");
  size_t size = kMctElementSize[element_type];
  // Dividing avoids an overflow in i * size and leaves out a partial last element.
  guard::Check(i < data.size() / size, "MCT element past the array");
  uint64_t v = BigEndian(data.subspan(i * size, size));
  switch (element_type) {
    case 0:
      return static_cast<int32_t>(v);
    case 1:
      return static_cast<int32_t>(static_cast<uint32_t>(v));
    case 2:
      return FromDouble(std::bit_cast<float>(static_cast<uint32_t>(v)));
    default:
      return FromDouble(std::bit_cast<double>(v));
  }
}

void MctDecodeReal(std::span<int32_t> c0, std::span<int32_t> c1, std::span<int32_t> c2) {
  guard::Check(c0.size() == c1.size() && c1.size() == c2.size(), "component lengths differ");
  for (size_t i = 0; i < c0.size(); ++i) {
    // All three inputs are loaded first, because the writes below overwrite them.
    float y = std::bit_cast<float>(c0[i]), u = std::bit_cast<float>(c1[i]),
          v = std::bit_cast<float>(c2[i]);
    c0[i] = std::bit_cast<int32_t>(y + 1.402f * v);
    c1[i] = std::bit_cast<int32_t>((y - 0.34413f * u) - 0.71414f * v);
    c2[i] = std::bit_cast<int32_t>(y + 1.772f * u);
  }
}

}  // namespace tavry::pdfrender::jpx
