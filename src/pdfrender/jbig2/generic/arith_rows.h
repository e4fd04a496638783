// Row loops of the arithmetic generic procedure, shared by its entry points.
#ifndef TAVRY_PDFRENDER_JBIG2_GENERIC_ARITH_ROWS_H_
#define TAVRY_PDFRENDER_JBIG2_GENERIC_ARITH_ROWS_H_

#include "pdfrender/jbig2/generic/generic.h"

namespace tavry::jbig2::generic {

// Why a row loop stopped early.
enum class RowsStop { kDone, kExhausted, kBudget };

// Template 0 with the nominal AT pixels and no skip bitmap; `bitmap` is exactly GBW wide and at
// least GBH high.
RowsStop DecodeTemplate0Rows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                             std::span<arith::Ctx> contexts, state::WorkBudget* work);

// Every other case: any template, AT pixels, skip bitmap, any bitmap size.
RowsStop DecodeGeneralRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                           std::span<arith::Ctx> contexts, state::WorkBudget* work);

}  // namespace tavry::jbig2::generic

#endif  // TAVRY_PDFRENDER_JBIG2_GENERIC_ARITH_ROWS_H_
