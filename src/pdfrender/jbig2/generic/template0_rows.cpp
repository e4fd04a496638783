// Template 0 with its nominal AT pixels, the common case, eight pixels at a time: the pixels of
// rows y − 1 and y − 2 that enter the context come from one 16-bit window per row and byte.
#include <algorithm>

#include "pdfrender/jbig2/generic/arith_rows.h"

namespace tavry::jbig2::generic {
namespace {

constexpr uint32_t kSltpContext = 0x9B25;

// Bytes bx and bx + 1 of a row, bits past the width cleared; a missing row reads 0.
inline uint32_t Window(const uint8_t* row, int32_t bx, int32_t stride, uint8_t last_mask) {
  if (row == nullptr) return 0;
  uint32_t hi = bx + 1 < stride ? row[bx] : (row[bx] & last_mask);
  uint32_t lo = bx + 1 < stride ? (bx + 2 < stride ? row[bx + 1] : (row[bx + 1] & last_mask)) : 0;
  return hi << 8 | lo;
}

}  // namespace

RowsStop DecodeTemplate0Rows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                             std::span<arith::Ctx> contexts, state::WorkBudget* work) {
  const int32_t width = static_cast<int32_t>(proc->GBW);
  const int32_t height = static_cast<int32_t>(proc->GBH);
  const int32_t stride = bitmap->Stride();
  const uint8_t last_mask = static_cast<uint8_t>(0xFF << ((8 - (width & 7)) & 7));
  arith::Ctx* ctx = contexts.data();
  for (int32_t y = proc->loop_index; y < height; ++y, proc->loop_index = y) {
    if (work->Exceeded()) return RowsStop::kBudget;
    if (proc->TPGDON) {
      if (decoder->IsComplete()) return RowsStop::kExhausted;
      proc->ltp ^= static_cast<uint64_t>(decoder->Decode(&ctx[kSltpContext]));
      if (proc->ltp == 1) {
        bitmap->CopyLine(y);
        continue;
      }
    }
    uint8_t* row = bitmap->Row(y);
    const uint8_t* row1 = y >= 1 ? bitmap->Row(y - 1) : nullptr;
    const uint8_t* row2 = y >= 2 ? bitmap->Row(y - 2) : nullptr;
    uint32_t line0 = 0;
    uint32_t line1 = Window(row1, 0, stride, last_mask) >> 12;
    uint32_t line2 = Window(row2, 0, stride, last_mask) >> 13;
    for (int32_t bx = 0; bx < stride; ++bx) {
      uint32_t w1 = Window(row1, bx, stride, last_mask);
      uint32_t w2 = Window(row2, bx, stride, last_mask);
      int32_t count = std::min<int32_t>(8, width - 8 * bx);
      uint32_t bits = 0;
      for (int32_t k = 0; k < count; ++k) {
        if (decoder->IsComplete()) {
          row[bx] |= static_cast<uint8_t>(bits << (8 - k));
          return RowsStop::kExhausted;
        }
        uint32_t cx = (line0 & 0xF) | (line1 & 0x7F) << 4 | (line2 & 0x1F) << 11;
        uint32_t v = static_cast<uint32_t>(decoder->Decode(&ctx[cx]));
        bits = bits << 1 | v;
        line0 = line0 << 1 | v;
        line1 = line1 << 1 | ((w1 >> (11 - k)) & 1);
        line2 = line2 << 1 | ((w2 >> (12 - k)) & 1);
      }
      row[bx] |= static_cast<uint8_t>(bits << (8 - count));
    }
  }
  return RowsStop::kDone;
}

}  // namespace tavry::jbig2::generic
