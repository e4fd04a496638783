/*
 * Reads big-endian fields by shifting in one byte at a time: bytes 1 and 2 give 1 × 256 + 2 = 258.
 */
#include "pdfrender/jpx/stream.h"

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {

uint32_t Fields::Take(size_t n) {
  guard::Check(n <= Left(), "field past the segment");
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | data_[pos_ + i];
  pos_ += n;
  return v;
}

uint32_t Fields::U8() { return Take(1); }
uint32_t Fields::U16() { return Take(2); }
uint32_t Fields::U32() { return Take(4); }

}  // namespace tavry::pdfrender::jpx
