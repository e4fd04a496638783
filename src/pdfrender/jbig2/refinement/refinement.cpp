/*
 * Decodes a bitmap pixel by pixel, using a reference bitmap and the pixels already decoded to
 * choose the arithmetic coder's context. Decode first checks sizes, reference and context count,
 * then walks the rows from top to bottom and left to right. That order is part of the format,
 * since contexts read the output while it is being built. With typical prediction on, pixels in
 * uniform reference areas are copied without consuming a decision.
 */
#include "pdfrender/jbig2/refinement/refinement.h"

#include <algorithm>

namespace tavry::jbig2::refinement {

using base::Error;
using base::Result;

// One context per bit pattern: 13 bits for template 0, 10 for template 1.
size_t ContextCount(uint8_t gr_template) { return gr_template == 0 ? 8192 : 1024; }

namespace {

// A reference pixel at 64-bit coordinates: the offsets may push them past 32 bits.
inline uint32_t Ref(const page::Image& ref, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= ref.Width() || y >= ref.Height()) return 0;
  return static_cast<uint32_t>(ref.GetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

// The nine reference pixels around (x, y) are all `v`.
bool UniformAround(const page::Image& ref, int32_t x, int32_t y, uint32_t* v) {
  uint32_t first = Ref(ref, int64_t{x} - 1, int64_t{y} - 1);
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      if (Ref(ref, int64_t{x} + i, int64_t{y} + j) != first) return false;
    }
  }
  *v = first;
  return true;
}

}  // namespace

Result<std::unique_ptr<page::Image>> Proc::Decode(arith::Decoder* decoder,
                                                  std::span<arith::Ctx> contexts,
                                                  state::WorkBudget* work) const {
  // The unsigned cast turns a negative size into a huge one, so −1 fails here too; zero passes and
  // is refused by Image::New.
  if (static_cast<uint32_t>(GRW) > state::kMaxImageSize ||
      static_cast<uint32_t>(GRH) > state::kMaxImageSize) {
    return Error::Wrap("refinement: GRW/GRH exceeds MaxImageSize: ",
                       state::ErrResourceBudgetExceeded);
  }
  if (GRREFERENCE == nullptr) return Error::New("refinement: GRREFERENCE is nil");
  std::unique_ptr<page::Image> gr = page::Image::New(GRW, GRH);
  if (!gr) {
    return Error::Wrap("refinement: failed to create image: ", state::ErrResourceBudgetExceeded);
  }
  if (contexts.size() < ContextCount(GRTEMPLATE)) {
    return Error::New("refinement: context array too small");
  }
  const page::Image& ref = *GRREFERENCE;
  const bool t0 = GRTEMPLATE == 0;
  // This is the context whose single set bit is the reference pixel at the centre: bit 4 in
  // template 0, bit 3 in template 1.
  const uint32_t sltp = t0 ? 0x0010 : 0x0008;
  uint32_t ltp = 0;
  for (int32_t y = 0; y < GRH; ++y) {
    // Checked once per row; `work` must not be null.
    if (work->Exceeded()) return state::WorkBudgetError();
    if (TPGRON) {
      if (decoder->IsComplete()) return Error::New("decoder complete prematurely");
      // The decoded bit toggles the state instead of setting it, so a 0 keeps the previous row's
      // mode.
      ltp ^= static_cast<uint32_t>(decoder->Decode(&contexts[sltp]));
    }
    const int64_t ry = int64_t{y} - GRREFERENCEDY;
    for (int32_t x = 0; x < GRW; ++x) {
      uint32_t v;
      // A row in typical mode still decodes the pixels whose reference neighbourhood is mixed.
      if (ltp == 1 && UniformAround(ref, x, y, &v)) {
        if (v) gr->SetPixel(x, y, 1);
        continue;
      }
      if (decoder->IsComplete()) return Error::New("decoder complete prematurely");
      const int64_t rx = int64_t{x} - GRREFERENCEDX;
      uint32_t cx;
      if (t0) {
        // The bit positions must match the encoder's, because each value indexes its own adaptive
        // state. The last four bits come from the output, where pixels not yet decoded or outside
        // read as 0; GRAT moves one pixel in each bitmap.
        cx = Ref(ref, rx + 1, ry + 1) | Ref(ref, rx, ry + 1) << 1 | Ref(ref, rx - 1, ry + 1) << 2 |
             Ref(ref, rx + 1, ry) << 3 | Ref(ref, rx, ry) << 4 | Ref(ref, rx - 1, ry) << 5 |
             Ref(ref, rx + 1, ry - 1) << 6 | Ref(ref, rx, ry - 1) << 7 |
             Ref(ref, rx + GRAT[2], ry + GRAT[3]) << 8 |
             static_cast<uint32_t>(gr->GetPixel(x - 1, y)) << 9 |
             static_cast<uint32_t>(gr->GetPixel(x + 1, y - 1)) << 10 |
             static_cast<uint32_t>(gr->GetPixel(x, y - 1)) << 11 |
             static_cast<uint32_t>(gr->GetPixel(x + GRAT[0], y + GRAT[1])) << 12;
      } else {
        cx = Ref(ref, rx + 1, ry + 1) | Ref(ref, rx, ry + 1) << 1 | Ref(ref, rx + 1, ry) << 2 |
             Ref(ref, rx, ry) << 3 | Ref(ref, rx - 1, ry) << 4 | Ref(ref, rx, ry - 1) << 5 |
             static_cast<uint32_t>(gr->GetPixel(x - 1, y)) << 6 |
             static_cast<uint32_t>(gr->GetPixel(x + 1, y - 1)) << 7 |
             static_cast<uint32_t>(gr->GetPixel(x, y - 1)) << 8 |
             static_cast<uint32_t>(gr->GetPixel(x - 1, y - 1)) << 9;
      }
      // The bitmap starts white, so only ones are written.
      if (decoder->Decode(&contexts[cx])) gr->SetPixel(x, y, 1);
    }
  }
  return gr;
}

}  // namespace tavry::jbig2::refinement
