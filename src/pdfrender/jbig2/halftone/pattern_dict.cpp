/*
 * Decodes a pattern dictionary as one wide bitmap and cuts it into equal patterns from left to
 * right. Both entry points derive the bitmap's coding parameters from the dictionary header,
 * decode it with their own coder and share the cutting step. The cut charges the work budget and
 * stops at the first overrun.
 */
#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/halftone/halftone.h"

namespace tavry::jbig2::halftone {

using base::Error;
using base::Result;

std::vector<const page::Image*> PatternDict::Patterns() const {
  std::vector<const page::Image*> out;
  out.reserve(HDPATS.size());
  for (const auto& p : HDPATS) out.push_back(p.get());
  return out;
}

namespace {

Result<generic::Proc> CreateGrdProc(const PDDProc& pdd) {
  uint32_t width = (pdd.GRAYMAX + 1) * uint32_t{pdd.HDPW};
  // With HDPW 255, 257 patterns make 65,535 columns and pass, while 258 make 65,790 and fail.
  if (width >= 65536) return Error::New("failed to create grdproc");
  generic::Proc proc;
  proc.MMR = pdd.HDMMR;
  proc.GBW = width;
  proc.GBH = pdd.HDPH;
  proc.GBTEMPLATE = pdd.HDTEMPLATE;
  // Points at the same column of the preceding pattern: for HDPW 4 it is (-4, 0). Template 0 keeps
  // this pair and adds three fixed ones.
  proc.GBAT = {static_cast<int8_t>(-static_cast<int32_t>(pdd.HDPW)), 0, 0, 0, 0, 0, 0, 0};
  if (pdd.HDTEMPLATE == 0) proc.GBAT = {proc.GBAT[0], 0, -3, -1, 2, -2, -2, -2};
  return proc;
}

// Cuts the collective bitmap into the patterns, checking the dictionary's size first.
Result<PatternDict> Split(const PDDProc& pdd, const page::Image& collective,
                          state::WorkBudget* work) {
  // Counted in 64 bits, so the largest GRAYMAX gives 2^32 and not 0. The limit has to be tested
  // before the reserve below.
  uint64_t count = uint64_t{pdd.GRAYMAX} + 1;
  if (count > state::kMaxPatternsPerDict) {
    return Error::Wrap("pattern dict size exceeds budget: ", state::ErrResourceBudgetExceeded);
  }
  PatternDict dict;
  dict.NUMPATS = static_cast<uint32_t>(count);
  dict.HDPATS.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Pattern i starts at column HDPW * i: with width 3, pattern 4 takes columns 12 to 14.
    dict.HDPATS.push_back(
        collective.SubImage(static_cast<int32_t>(pdd.HDPW * i), 0, pdd.HDPW, pdd.HDPH, work));
    TAVRY_RETURN_IF_ERROR(work->Check());
  }
  return dict;
}

}  // namespace

Result<PatternDict> PDDProc::DecodeArith(arith::Decoder* decoder, std::span<arith::Ctx> contexts,
                                         state::WorkBudget* work) const {
  TAVRY_ASSIGN_OR_RETURN(generic::Proc proc, CreateGrdProc(*this));
  Result<std::unique_ptr<page::Image>> collective =
      generic::DecodeArith(&proc, decoder, contexts, work);
  if (!collective.ok()) {
    // An exhausted budget keeps its own error, so callers can tell it from damaged data.
    if (base::Is(collective.error(), state::ErrResourceBudgetExceeded) && work->Exceeded()) {
      return collective.error();
    }
    return Error::New("arith decoding failure");
  }
  return Split(*this, **collective, work);
}

Result<PatternDict> PDDProc::DecodeMMR(bio::BitStream* stream, state::WorkBudget* work) const {
  TAVRY_ASSIGN_OR_RETURN(generic::Proc proc, CreateGrdProc(*this));
  std::unique_ptr<page::Image> collective;
  // This decoder is not given the work budget; on this path the budget is charged only by the
  // cutting. A success without an image counts as a failure too.
  if (!generic::DecodeMMR(&proc, &collective, stream).ok() || !collective) {
    return Error::New("mmr decoding failure");
  }
  return Split(*this, *collective, work);
}

}  // namespace tavry::jbig2::halftone
