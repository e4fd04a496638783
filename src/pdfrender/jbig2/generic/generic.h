// The generic region decoding procedure: one bitmap, arithmetically coded with templates 0-3,
// typical prediction (TPGDON), a skip bitmap and adaptive template pixels, or MMR coded.
//
//   generic::Proc proc;
//   proc.GBW = 640; proc.GBH = 480; proc.GBAT = generic::kNominalTemplate0At;
//   std::vector<arith::Ctx> contexts(generic::ContextCount(proc.GBTEMPLATE));
//   TAVRY_ASSIGN_OR_RETURN(auto bitmap, generic::DecodeArith(&proc, &decoder, contexts, &work));
//
// Every failure is an error value; nothing here panics on any input.
// Thread safety: none; one record, decoder and context array per decoding.
#ifndef TAVRY_PDFRENDER_JBIG2_GENERIC_GENERIC_H_
#define TAVRY_PDFRENDER_JBIG2_GENERIC_GENERIC_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::generic {

// The AT pixels of template 0 for which the row-register path runs.
inline constexpr std::array<int8_t, 8> kNominalTemplate0At = {3, -1, -3, -1, 2, -2, -2, -2};

struct ReplaceRect {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The parameter record, named as the standard names the parameters.
struct Proc {
  bool MMR = false;
  uint32_t GBW = 0;
  uint32_t GBH = 0;
  uint8_t GBTEMPLATE = 0;
  bool TPGDON = false;
  bool USESKIP = false;
  const page::Image* SKIP = nullptr;  // 1 = the pixel is not coded and is 0
  std::array<int8_t, 8> GBAT{};       // x1, y1, x2, y2, x3, y3, x4, y4

  // Progress of the last decoding.
  int32_t loop_index = 0;
  uint64_t ltp = 0;
  ReplaceRect replace_rect;
};

// Contexts a template needs: 65,536, 8,192 or 1,024.
size_t ContextCount(uint8_t gb_template);

// Decodes a new GBW × GBH bitmap. Fails with the size messages (wrapping the resource-budget
// error) before allocating, with "decoding error" when the decoder runs out of data, and with the
// work-budget error once the budget is spent. `contexts` has ContextCount entries.
base::Result<std::unique_ptr<page::Image>> DecodeArith(Proc* proc, arith::Decoder* decoder,
                                                       std::span<arith::Ctx> contexts,
                                                       state::WorkBudget* work);

// Decodes into `bitmap`, ORing decoded 1s into what it holds (pixels past its edges are dropped
// and read 0). On failure the bitmap keeps the rows and pixels decoded so far.
base::Result<void> DecodeArithInto(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                                   std::span<arith::Ctx> contexts, state::WorkBudget* work);

// An MMR-coded GBW × GBH bitmap from the stream's current position. `*bitmap` receives the
// allocated bitmap even when decoding then fails (all white). The caller aligns the stream.
base::Result<void> DecodeMMR(Proc* proc, std::unique_ptr<page::Image>* bitmap,
                             bio::BitStream* stream);

}  // namespace tavry::jbig2::generic

#endif  // TAVRY_PDFRENDER_JBIG2_GENERIC_GENERIC_H_
