// Pattern dictionaries (one collective bitmap cut into GRAYMAX + 1 patterns) and halftone
// regions (a grid of gray values, coded as Gray-coded bitplanes, each cell replaced by its
// pattern).
//
//   halftone::PDDProc pdd{.HDPW = 4, .HDPH = 4, .GRAYMAX = 15};
//   TAVRY_ASSIGN_OR_RETURN(auto dict, pdd.DecodeArith(&decoder, contexts, &work));
//   htrd.HPATS = dict.Patterns();
//   TAVRY_ASSIGN_OR_RETURN(auto region, htrd.DecodeArith(&decoder, contexts, &work));
//
// Every composition and decision costs the work budget, which is what stops a grid of millions
// of cells that a few bytes can ask for. Thread safety: none; patterns are only read.
#ifndef TAVRY_PDFRENDER_JBIG2_HALFTONE_HALFTONE_H_
#define TAVRY_PDFRENDER_JBIG2_HALFTONE_HALFTONE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/jbig2/arith/decoder.h"
#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/page/image.h"
#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::halftone {

struct PatternDict {
  uint32_t NUMPATS = 0;
  std::vector<std::unique_ptr<page::Image>> HDPATS;  // in gray-value order

  // The patterns as a halftone region takes them; valid while the dictionary lives.
  std::vector<const page::Image*> Patterns() const;
};

struct PDDProc {
  bool HDMMR = false;
  uint8_t HDPW = 0;
  uint8_t HDPH = 0;
  uint32_t GRAYMAX = 0;
  uint8_t HDTEMPLATE = 0;

  // Fail with "failed to create grdproc", "arith decoding failure" / "mmr decoding failure",
  // "pattern dict size exceeds budget: %w" and the work-budget error.
  base::Result<PatternDict> DecodeArith(arith::Decoder* decoder, std::span<arith::Ctx> contexts,
                                        state::WorkBudget* work) const;
  base::Result<PatternDict> DecodeMMR(bio::BitStream* stream, state::WorkBudget* work) const;
};

struct HTRDProc {
  uint32_t HBW = 0;
  uint32_t HBH = 0;
  bool HMMR = false;
  uint8_t HTEMPLATE = 0;
  uint32_t HNUMPATS = 0;
  std::vector<const page::Image*> HPATS;  // entries may be null; must outlive the decoding
  bool HDEFPIXEL = false;
  uint64_t HCOMBOP = 0;
  bool HENABLESKIP = false;
  uint32_t HGW = 0;
  uint32_t HGH = 0;
  int32_t HGX = 0;
  int32_t HGY = 0;
  uint16_t HRX = 0;
  uint16_t HRY = 0;
  uint8_t HPW = 0;
  uint8_t HPH = 0;

  // The HBW × HBH region. Fails with the grid-budget messages, "arith decoding failure",
  // "failed to decode plane", "failed to create skip image", "failed to create target image",
  // "halftone: gsval %d out of range [0,%d): %w" and the work-budget error.
  base::Result<std::unique_ptr<page::Image>> DecodeArith(arith::Decoder* decoder,
                                                         std::span<arith::Ctx> contexts,
                                                         state::WorkBudget* work) const;
  // As DecodeArith, with MMR-coded planes and the MMR errors passed on.
  base::Result<std::unique_ptr<page::Image>> DecodeMMR(bio::BitStream* stream,
                                                       state::WorkBudget* work) const;

 private:
  base::Result<void> ValidateGridBudget() const;
  uint32_t Hbpp() const;
  base::Result<std::unique_ptr<page::Image>> DecodeImage(
      const std::vector<std::unique_ptr<page::Image>>& planes, state::WorkBudget* work) const;
};

}  // namespace tavry::jbig2::halftone

#endif  // TAVRY_PDFRENDER_JBIG2_HALFTONE_HALFTONE_H_
