// Row loops of the arithmetic generic procedure, shared by its entry points.
#ifndef TAVRY_PDFRENDER_JBIG2_GENERIC_ARITH_ROWS_H_
#define TAVRY_PDFRENDER_JBIG2_GENERIC_ARITH_ROWS_H_

#include "pdfrender/jbig2/generic/generic.h"

namespace tavry::jbig2::generic {

// Why a row loop stopped early.
enum class RowsStop { kDone, kExhausted, kBudget };

// Whether the AT pixels are the template's nominal ones (all four for template 0, the first for
// the others).
bool IsNominalAt(uint8_t gb_template, const std::array<int8_t, 8>& at);

// Any template, AT pixels and skip bitmap, on a bitmap exactly GBW wide and at least GBH high.
RowsStop DecodeWindowedRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                            std::span<arith::Ctx> contexts, state::WorkBudget* work);

// Any case, any bitmap size, pixel by pixel.
RowsStop DecodeGeneralRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                           std::span<arith::Ctx> contexts, state::WorkBudget* work);

}  // namespace tavry::jbig2::generic

#endif  // TAVRY_PDFRENDER_JBIG2_GENERIC_ARITH_ROWS_H_
