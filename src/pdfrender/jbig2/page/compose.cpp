// Composition of one bitmap onto another. Every operator runs byte-wise: each destination byte
// under the source is combined with the eight source pixels that fall on it, under a mask at the
// two ends of a row, so the neighbours in the end bytes keep their values.
#include <algorithm>

#include "pdfrender/jbig2/page/image.h"

namespace tavry::jbig2::page {
namespace {

template <uint32_t Op>
inline uint8_t Combine(uint8_t s, uint8_t d) {
  if constexpr (Op == kComposeOr) return s | d;
  if constexpr (Op == kComposeAnd) return s & d;
  if constexpr (Op == kComposeXor) return s ^ d;
  if constexpr (Op == kComposeXnor) return static_cast<uint8_t>(~(s ^ d));
  if constexpr (Op == kComposeReplace) return s;
}

template <uint32_t Op>
inline void PutMasked(uint8_t* d, uint8_t s, uint8_t mask) {
  *d = static_cast<uint8_t>((*d & ~mask) | (Combine<Op>(s, *d) & mask));
}

// Destination bytes j0..j1 of one row; `fetch(j)` gives the source pixels on byte j.
template <uint32_t Op, typename Fetch>
inline void ComposeRow(uint8_t* drow, int32_t j0, int32_t j1, uint8_t first_mask, uint8_t last_mask,
                       Fetch fetch) {
  if (j0 == j1) {
    PutMasked<Op>(drow + j0, fetch(j0), first_mask & last_mask);
    return;
  }
  PutMasked<Op>(drow + j0, fetch(j0), first_mask);
  for (int32_t j = j0 + 1; j < j1; ++j) drow[j] = Combine<Op>(fetch(j), drow[j]);
  PutMasked<Op>(drow + j1, fetch(j1), last_mask);
}

// The clipped rectangle in destination coordinates: columns [dx0, dx1), rows [dy0, dy1).
struct Clip {
  int32_t dx0, dx1, dy0, dy1;
};

template <uint32_t Op>
void ComposeWith(const Image& src, Image* dst, int32_t x, int32_t y, const Clip& c,
                 const std::vector<uint8_t>* shifted) {
  int32_t j0 = c.dx0 >> 3;
  int32_t j1 = (c.dx1 - 1) >> 3;
  uint8_t first_mask = static_cast<uint8_t>(0xFF >> (c.dx0 & 7));
  uint8_t last_mask = static_cast<uint8_t>(0xFF << (7 - ((c.dx1 - 1) & 7)));
  for (int32_t dy = c.dy0; dy < c.dy1; ++dy) {
    uint8_t* drow = dst->Row(dy);
    int32_t sy = dy - y;
    if ((x & 7) == 0) {
      // Source bytes fall on destination bytes (x may be a negative multiple of 8).
      const uint8_t* srow = src.Row(sy);
      int32_t base = x >> 3;
      ComposeRow<Op>(drow, j0, j1, first_mask, last_mask,
                     [srow, base](int32_t j) { return srow[j - base]; });
    } else if (shifted != nullptr) {
      const uint8_t* srow = shifted->data() + static_cast<size_t>(sy) * (src.Stride() + 1);
      int32_t base = x >> 3;
      ComposeRow<Op>(drow, j0, j1, first_mask, last_mask,
                     [srow, base](int32_t j) { return srow[j - base]; });
    } else {
      // x < 0 and not on a byte: the pixels of byte j start at source column 8j − x.
      const uint8_t* srow = src.Row(sy);
      int32_t stride = src.Stride();
      int32_t off = (-x) & 7;
      ComposeRow<Op>(drow, j0, j1, first_mask, last_mask, [=](int32_t j) {
        int32_t b = (8 * j - x) >> 3;
        uint8_t next = b + 1 < stride ? srow[b + 1] : 0;
        return static_cast<uint8_t>(srow[b] << off | next >> (8 - off));
      });
    }
  }
}

}  // namespace

void Image::ComposeTo(Image* dst, int32_t x, int32_t y, uint32_t op,
                      state::WorkBudget* work) const {
  if (dst == nullptr || op > kComposeReplace || width_ == 0 || dst->width_ == 0) return;
  int64_t dx0 = std::max<int64_t>(x, 0);
  int64_t dx1 = std::min<int64_t>(int64_t{x} + width_, dst->width_);
  int64_t dy0 = std::max<int64_t>(y, 0);
  int64_t dy1 = std::min<int64_t>(int64_t{y} + height_, dst->height_);
  if (dx1 <= dx0 || dy1 <= dy0) return;
  Clip clip{static_cast<int32_t>(dx0), static_cast<int32_t>(dx1), static_cast<int32_t>(dy0),
            static_cast<int32_t>(dy1)};
  uint64_t bytes_per_row = static_cast<uint64_t>(((dx1 - 1) >> 3) - (dx0 >> 3) + 1);
  if (work && !work->Charge(bytes_per_row * static_cast<uint64_t>(dy1 - dy0))) return;
  const std::vector<uint8_t>* shifted = nullptr;
  if (x > 0 && (x & 7) != 0) shifted = &ShiftedRowsFor(x & 7);
  switch (op) {
    case kComposeOr:
      return ComposeWith<kComposeOr>(*this, dst, x, y, clip, shifted);
    case kComposeAnd:
      return ComposeWith<kComposeAnd>(*this, dst, x, y, clip, shifted);
    case kComposeXor:
      return ComposeWith<kComposeXor>(*this, dst, x, y, clip, shifted);
    case kComposeXnor:
      return ComposeWith<kComposeXnor>(*this, dst, x, y, clip, shifted);
    default:
      return ComposeWith<kComposeReplace>(*this, dst, x, y, clip, shifted);
  }
}

}  // namespace tavry::jbig2::page
