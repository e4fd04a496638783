// High-throughput codestreams: those whose code-blocks use the high-throughput block coder are
// decoded whole by libopenjp2, and come back in the shape this decoder gives every image, so that
// what follows a decode (colour boxes, reductions, the image layer) treats both alike.
//
//   if (j2k.tcd->high_throughput) return jpx::DecodeHighThroughput(j2k);
//
// Errors: any failure of the library, or an image of another shape than the main header
// describes, is Corrupt("code block cannot be decoded"). The library's messages never reach
// stderr. Thread safety: re-entrant; each call owns its library objects and runs on the calling
// thread only.
#ifndef TAVRY_PDFRENDER_JPX_HT_DECODE_H_
#define TAVRY_PDFRENDER_JPX_HT_DECODE_H_

#include "base/result.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {

// Decodes j2k.codestream at the reduction j2k.cp.reduce. REQUIRES: the main header has been read
// (ReadHeader), so the image's size and component count are within j2k.limits, and every tile
// has been through Tcd::DecodeTile, which checked its structure against our budgets and each
// high-throughput code-block (ht_check.h): the library is never handed a block it cannot take.
base::Result<Image> DecodeHighThroughput(const J2k& j2k);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_HT_DECODE_H_
