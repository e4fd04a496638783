// The arithmetic generic procedure for any template and any AT pixels. Each template's context
// is its current-row pixels, a run of pixels of row y − 1, a run of row y − 2 and the AT pixels;
// the runs live in shift registers fed one pixel per column.
#include "pdfrender/jbig2/generic/arith_rows.h"

namespace tavry::jbig2::generic {
namespace {

struct Shape {
  int line0_width;  // current-row pixels x−1, x−2, ... in the lowest bits
  int line1_right;  // rightmost pixel of row y − 1 in the context, relative to x
  int line1_width;  // pixels of row y − 1, rightmost lowest
  int line1_shift;  // context bit of the rightmost one
  int line2_right;
  int line2_width;  // 0: template 3 uses no row y − 2
  int line2_shift;
  int at_count;
  int at_bits[4];
  uint32_t sltp;  // context of the typical-prediction decision
};

constexpr Shape kShapes[4] = {
    {4, 2, 5, 5, 1, 3, 12, 4, {4, 10, 11, 15}, 0x9B25},
    {3, 2, 5, 4, 2, 4, 9, 1, {3, 0, 0, 0}, 0x0795},
    {2, 1, 4, 3, 1, 3, 7, 1, {2, 0, 0, 0}, 0x00E5},
    {4, 1, 5, 5, 0, 0, 0, 1, {4, 0, 0, 0}, 0x0195},
};

uint32_t Mask(int width) { return (1u << width) - 1; }

}  // namespace

RowsStop DecodeGeneralRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                           std::span<arith::Ctx> contexts, state::WorkBudget* work) {
  const Shape& s = kShapes[proc->GBTEMPLATE & 3];
  const int32_t width = static_cast<int32_t>(proc->GBW);
  const int32_t height = static_cast<int32_t>(proc->GBH);
  const page::Image* skip = proc->USESKIP ? proc->SKIP : nullptr;
  const uint32_t m0 = Mask(s.line0_width), m1 = Mask(s.line1_width), m2 = Mask(s.line2_width);
  for (int32_t y = proc->loop_index; y < height; ++y, proc->loop_index = y) {
    if (work->Exceeded()) return RowsStop::kBudget;
    if (proc->TPGDON) {
      if (decoder->IsComplete()) return RowsStop::kExhausted;
      proc->ltp ^= static_cast<uint64_t>(decoder->Decode(&contexts[s.sltp]));
      if (proc->ltp == 1) {
        bitmap->CopyLine(y);
        continue;
      }
    }
    uint32_t line0 = 0, line1 = 0, line2 = 0;
    for (int32_t i = 0; i <= s.line1_right; ++i) line1 = line1 << 1 | bitmap->GetPixel(i, y - 1);
    for (int32_t i = 0; i <= s.line2_right && s.line2_width > 0; ++i) {
      line2 = line2 << 1 | bitmap->GetPixel(i, y - 2);
    }
    for (int32_t x = 0; x < width; ++x) {
      int v = 0;
      if (skip == nullptr || skip->GetPixel(x, y) == 0) {
        if (decoder->IsComplete()) return RowsStop::kExhausted;
        uint32_t cx = (line0 & m0) | (line1 & m1) << s.line1_shift | (line2 & m2) << s.line2_shift;
        for (int a = 0; a < s.at_count; ++a) {
          cx |= static_cast<uint32_t>(
                    bitmap->GetPixel(x + proc->GBAT[2 * a], y + proc->GBAT[2 * a + 1]))
                << s.at_bits[a];
        }
        v = decoder->Decode(&contexts[cx]);
        if (v) bitmap->SetPixel(x, y, 1);
      }
      line0 = line0 << 1 | static_cast<uint32_t>(v);
      line1 = line1 << 1 | bitmap->GetPixel(x + s.line1_right + 1, y - 1);
      line2 = line2 << 1 | bitmap->GetPixel(x + s.line2_right + 1, y - 2);
    }
  }
  return RowsStop::kDone;
}

}  // namespace tavry::jbig2::generic
