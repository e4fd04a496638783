// The generic refinement region decoding procedure: a bitmap coded as a refinement of a
// reference bitmap, arithmetically, with templates 0 and 1 and typical prediction (TPGRON).
//
//   refinement::Proc proc;
//   proc.GRW = w; proc.GRH = h; proc.GRREFERENCE = reference;
//   std::vector<arith::Ctx> contexts(refinement::ContextCount(proc.GRTEMPLATE));
//   TAVRY_ASSIGN_OR_RETURN(auto bitmap, proc.Decode(&decoder, contexts, &work));
//
// Thread safety: none; the reference is only read.
#ifndef TAVRY_PDFRENDER_JBIG2_REFINEMENT_REFINEMENT_H_
#define TAVRY_PDFRENDER_JBIG2_REFINEMENT_REFINEMENT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::refinement {

// Contexts a template needs: 8,192 for template 0, 1,024 for template 1.
size_t ContextCount(uint8_t gr_template);

struct Proc {
  uint8_t GRTEMPLATE = 0;  // non-zero selects template 1
  bool TPGRON = false;
  int32_t GRW = 0;
  int32_t GRH = 0;
  int32_t GRREFERENCEDX = 0;
  int32_t GRREFERENCEDY = 0;
  const page::Image* GRREFERENCE = nullptr;  // must outlive Decode
  std::array<int8_t, 4> GRAT{};              // x1, y1 (refined), x2, y2 (reference)

  // A new GRW × GRH bitmap. Fails with "refinement: GRW/GRH exceeds MaxImageSize: %w",
  // "refinement: GRREFERENCE is nil", "refinement: failed to create image: %w", "decoder complete
  // prematurely" and the work-budget error; no bitmap on failure.
  base::Result<std::unique_ptr<page::Image>> Decode(arith::Decoder* decoder,
                                                    std::span<arith::Ctx> contexts,
                                                    state::WorkBudget* work) const;
};

}  // namespace tavry::jbig2::refinement

#endif  // TAVRY_PDFRENDER_JBIG2_REFINEMENT_REFINEMENT_H_
