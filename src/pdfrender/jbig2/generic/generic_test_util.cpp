/*
 * Encodes a picture by visiting rows and pixels in the decoder's order, so that both sides adapt
 * the same contexts in step. Each pixel's context is rebuilt from the finished picture, and the
 * loops run over the picture's own size, not GBW and GBH.
 */
#include "pdfrender/jbig2/generic/generic_test_util.h"

#include <algorithm>
#include <cstring>

namespace tavry::jbig2::generic {

// AT pixels must point at pixels already coded: this reads the finished picture, while the decoder
// would still see 0 there. At template 0's nominal places, bits 4 to 10 form one run from x + 3
// down to x − 3 of row y − 1.
uint32_t ModelContext(const page::Image& img, const Proc& proc, int32_t x, int32_t y) {
  auto p = [&](int32_t dx, int32_t dy) {
    return static_cast<uint32_t>(img.GetPixel(x + dx, y + dy));
  };
  auto at = [&](int i) { return p(proc.GBAT[2 * i], proc.GBAT[2 * i + 1]); };
  switch (proc.GBTEMPLATE) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 | p(2, -1) << 5 |
             p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | at(1) << 10 |
             at(2) << 11 | p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | at(3) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | at(0) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 |
             p(0, -2) << 11 | p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | at(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 |
             p(-1, -1) << 5 | p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

void EncodeGeneric(const page::Image& img, const Proc& proc, arith::MqEncoder* enc,
                   std::vector<arith::Ctx>* contexts) {
  static constexpr uint32_t kSltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int32_t y = 0; y < img.Height(); ++y) {
    if (proc.TPGDON) {
      // Row 0 is compared with an imagined white row above it. The comparison covers whole bytes,
      // including any padding bits past the width.
      bool same = y > 0 ? std::memcmp(img.Row(y), img.Row(y - 1), img.Stride()) == 0
                        : std::all_of(img.Row(0), img.Row(0) + img.Stride(),
                                      [](uint8_t b) { return b == 0; });
      int want = same ? 1 : 0;
      // Codes the change of state, not the state: rows typical, typical, not typical give 1, 0, 1.
      enc->Encode(&(*contexts)[kSltp[proc.GBTEMPLATE & 3]], want ^ ltp);
      ltp = want;
      if (ltp) continue;
    }
    for (int32_t x = 0; x < img.Width(); ++x) {
      if (proc.USESKIP && proc.SKIP && proc.SKIP->GetPixel(x, y)) continue;
      enc->Encode(&(*contexts)[ModelContext(img, proc, x, y)], img.GetPixel(x, y));
    }
  }
}

std::vector<uint8_t> EncodeGenericRegion(const page::Image& img, const Proc& proc) {
  arith::MqEncoder enc;
  std::vector<arith::Ctx> contexts(ContextCount(proc.GBTEMPLATE));
  EncodeGeneric(img, proc, &enc, &contexts);
  return enc.Finish();
}

}  // namespace tavry::jbig2::generic
