// The checks a high-throughput code-block's segments must pass before its bytes reach the block
// decoder: pass count, bit-plane counts, the lengths of its cleanup and refinement segments, the
// MEL segment's length and its first bytes. A block that fails them cannot be decoded; one that
// passes may still fail inside the block decoder.
//
//   if (!jpx::HtBlockPlausible(cblk, tccp.roishift, scratch)) return Corrupt(...);
//
// Thread safety: none; `scratch` belongs to the caller.
#ifndef TAVRY_PDFRENDER_JPX_HT_CHECK_H_
#define TAVRY_PDFRENDER_JPX_HT_CHECK_H_

#include <cstdint>
#include <vector>

#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {

// Whether a tile's coding parameters, after its tile-part headers, name high-throughput
// code-blocks for any component.
bool UsesHighThroughput(const Tcp& tcp);

// False when the code-block, as tier-2 left it, cannot be decoded; `scratch` holds its chunks
// joined when it has more than one.
bool HtBlockPlausible(const TcdCblkDec& cblk, int32_t roishift, std::vector<uint8_t>& scratch);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_HT_CHECK_H_
