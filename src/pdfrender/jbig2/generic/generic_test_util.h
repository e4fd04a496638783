// An arithmetic generic-region encoder for tests, with the context of each template formed pixel
// by pixel straight from the table of context bits, independent of the decoder's registers.
#ifndef TAVRY_PDFRENDER_JBIG2_GENERIC_GENERIC_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_GENERIC_GENERIC_TEST_UTIL_H_

#include <cstdint>
#include <vector>

#include "pdfrender/jbig2/arith/arith_test_util.h"
#include "pdfrender/jbig2/generic/generic.h"

namespace tavry::jbig2::generic {

// The context of pixel (x, y) of `img` under `proc`'s template and AT pixels.
uint32_t ModelContext(const page::Image& img, const Proc& proc, int32_t x, int32_t y);

// Encodes `img` (GBW × GBH of `proc`) into `enc` with `contexts`, honouring TPGDON and the skip
// bitmap; skipped pixels must be 0 in `img`.
void EncodeGeneric(const page::Image& img, const Proc& proc, arith::MqEncoder* enc,
                   std::vector<arith::Ctx>* contexts);

// A whole region's data: EncodeGeneric with fresh contexts, flushed with the end marker.
std::vector<uint8_t> EncodeGenericRegion(const page::Image& img, const Proc& proc);

}  // namespace tavry::jbig2::generic

#endif  // TAVRY_PDFRENDER_JBIG2_GENERIC_GENERIC_TEST_UTIL_H_
