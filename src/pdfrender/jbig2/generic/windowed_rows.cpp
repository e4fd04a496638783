// The arithmetic generic procedure on a bitmap of exactly the region's width, eight pixels at a
// time: the pixels of rows y − 1 and y − 2 that enter the context come from one 16-bit window per
// row and byte. AT pixels at their nominal places (template 0's four, the one of templates 1-3 as
// halftone planes use them) are part of those runs; others are read one by one.
#include <algorithm>
#include <array>

#include "pdfrender/jbig2/generic/arith_rows.h"

namespace tavry::jbig2::generic {
namespace {

struct Shape {
  int line0_width;  // current-row pixels x−1, x−2, ... in the lowest bits
  int line1_right;  // rightmost pixel of row y − 1, relative to x
  int line1_width;
  int line1_shift;  // context bit of that rightmost pixel
  int line2_right;
  int line2_width;  // 0: no row y − 2
  int line2_shift;
  int at_count;  // AT pixels read one by one
  int at_bits[4];
  uint32_t sltp;
};

// [template][nominal AT]
constexpr Shape kShapes[4][2] = {
    {{4, 2, 5, 5, 1, 3, 12, 4, {4, 10, 11, 15}, 0x9B25}, {4, 3, 7, 4, 2, 5, 11, 0, {}, 0x9B25}},
    {{3, 2, 5, 4, 2, 4, 9, 1, {3}, 0x0795}, {3, 3, 6, 3, 2, 4, 9, 0, {}, 0x0795}},
    {{2, 1, 4, 3, 1, 3, 7, 1, {2}, 0x00E5}, {2, 2, 5, 2, 1, 3, 7, 0, {}, 0x00E5}},
    {{4, 1, 5, 5, 0, 0, 0, 1, {4}, 0x0195}, {4, 2, 6, 4, 0, 0, 0, 0, {}, 0x0195}},
};

// Bytes bx and bx + 1 of a row, bits past the width cleared; a missing row reads 0.
inline uint32_t Window(const uint8_t* row, int32_t bx, int32_t stride, uint8_t last_mask) {
  if (row == nullptr) return 0;
  if (bx + 2 < stride) return uint32_t{row[bx]} << 8 | row[bx + 1];
  if (bx + 1 < stride) return uint32_t{row[bx]} << 8 | (row[bx + 1] & last_mask);
  return uint32_t{static_cast<uint8_t>(row[bx] & last_mask)} << 8;
}

template <int T, bool kNominal>
RowsStop DecodeRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                    std::span<arith::Ctx> contexts, state::WorkBudget* work) {
  constexpr Shape s = kShapes[T][kNominal ? 1 : 0];
  constexpr uint32_t m0 = (1u << s.line0_width) - 1;
  constexpr uint32_t m1 = (1u << s.line1_width) - 1;
  constexpr uint32_t m2 = (1u << s.line2_width) - 1;
  const int32_t width = static_cast<int32_t>(proc->GBW);
  const int32_t height = static_cast<int32_t>(proc->GBH);
  const int32_t stride = bitmap->Stride();
  const uint8_t last_mask = static_cast<uint8_t>(0xFF << ((8 - (width & 7)) & 7));
  const page::Image* skip = proc->USESKIP ? proc->SKIP : nullptr;
  arith::Ctx* ctx = contexts.data();
  // The AT pixels' rows, null outside the bitmap; set per row.
  std::array<const uint8_t*, 4> at_rows{};
  std::array<int32_t, 4> at_dx{};
  for (int a = 0; a < s.at_count; ++a) at_dx[a] = proc->GBAT[2 * a];
  for (int32_t y = proc->loop_index; y < height; ++y, proc->loop_index = y) {
    if (work->Exceeded()) return RowsStop::kBudget;
    if (proc->TPGDON) {
      if (decoder->IsComplete()) return RowsStop::kExhausted;
      proc->ltp ^= static_cast<uint64_t>(decoder->Decode(&ctx[s.sltp]));
      if (proc->ltp == 1) {
        bitmap->CopyLine(y);
        continue;
      }
    }
    uint8_t* row = bitmap->Row(y);
    for (int a = 0; a < s.at_count; ++a) {
      int32_t ay = y + proc->GBAT[2 * a + 1];
      at_rows[a] = ay >= 0 && ay < height ? bitmap->Row(ay) : nullptr;
    }
    const uint8_t* row1 = y >= 1 ? bitmap->Row(y - 1) : nullptr;
    const uint8_t* row2 = s.line2_width > 0 && y >= 2 ? bitmap->Row(y - 2) : nullptr;
    uint32_t line0 = 0;
    uint32_t line1 = Window(row1, 0, stride, last_mask) >> (15 - s.line1_right);
    uint32_t line2 = Window(row2, 0, stride, last_mask) >> (15 - s.line2_right);
    for (int32_t bx = 0; bx < stride; ++bx) {
      // The whole-byte check is enough: a decoder runs on padding for 2^24 decisions first.
      if (decoder->IsComplete()) return RowsStop::kExhausted;
      const uint32_t w1 = Window(row1, bx, stride, last_mask);
      const uint32_t w2 = Window(row2, bx, stride, last_mask);
      const int32_t count = std::min<int32_t>(8, width - 8 * bx);
      for (int32_t k = 0; k < count; ++k) {
        const int32_t x = 8 * bx + k;
        uint32_t v = 0;
        if (skip == nullptr || skip->GetPixel(x, y) == 0) {
          uint32_t cx = (line0 & m0) | (line1 & m1) << s.line1_shift;
          if constexpr (s.line2_width > 0) cx |= (line2 & m2) << s.line2_shift;
          for (int a = 0; a < s.at_count; ++a) {
            int32_t ax = x + at_dx[a];
            if (at_rows[a] != nullptr && static_cast<uint32_t>(ax) < static_cast<uint32_t>(width)) {
              cx |= ((at_rows[a][ax >> 3] >> (7 - (ax & 7))) & 1u) << s.at_bits[a];
            }
          }
          v = static_cast<uint32_t>(decoder->Decode(&ctx[cx]));
          // AT pixels may lie earlier in this row, so each 1 is stored at once.
          row[bx] |= static_cast<uint8_t>(v << (7 - k));
        }
        line0 = line0 << 1 | v;
        line1 = line1 << 1 | ((w1 >> (14 - s.line1_right - k)) & 1);
        if constexpr (s.line2_width > 0)
          line2 = line2 << 1 | ((w2 >> (14 - s.line2_right - k)) & 1);
      }
    }
  }
  return RowsStop::kDone;
}

using RowsFn = RowsStop (*)(Proc*, page::Image*, arith::Decoder*, std::span<arith::Ctx>,
                            state::WorkBudget*);

constexpr RowsFn kRows[4][2] = {
    {DecodeRows<0, false>, DecodeRows<0, true>},
    {DecodeRows<1, false>, DecodeRows<1, true>},
    {DecodeRows<2, false>, DecodeRows<2, true>},
    {DecodeRows<3, false>, DecodeRows<3, true>},
};

}  // namespace

bool IsNominalAt(uint8_t gb_template, const std::array<int8_t, 8>& at) {
  if (gb_template == 0) return at == kNominalTemplate0At;
  int8_t x = gb_template == 1 ? 3 : 2;
  return at[0] == x && at[1] == -1;
}

RowsStop DecodeWindowedRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                            std::span<arith::Ctx> contexts, state::WorkBudget* work) {
  uint8_t t = proc->GBTEMPLATE & 3;
  return kRows[t][IsNominalAt(t, proc->GBAT) ? 1 : 0](proc, bitmap, decoder, contexts, work);
}

}  // namespace tavry::jbig2::generic
