// Tier-2: the packets of one tile into code-block segments (T.800 B.9, B.10). Packet headers come
// from the packets themselves or from the PPM or PPT data; code-block data are attached as views
// into the tile data, which must outlive tier-1.
//
//   TAVRY_RETURN_IF_ERROR(T2Decode(*j2k.tcd, tile_data));
//
// Errors wrap ErrCorrupt, or ErrUnsupported for the work budget and packet limits.
// Thread safety: none.
#ifndef TAVRY_PDFRENDER_JPX_T2_H_
#define TAVRY_PDFRENDER_JPX_T2_H_

#include <cstdint>
#include <span>

#include "base/result.h"
#include "pdfrender/jpx/bio.h"
#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {

// The most coding passes a code-block can decode: 3 × 37 bit-planes − 2. Segments that begin past
// them are read from the packet headers and their bytes passed over, but not kept.
inline constexpr uint32_t kMaxPasses = 109;

// Decodes every packet of tile tcd.tileno from `data`. REQUIRES: InitDecodeTile ran for it.
base::Result<void> T2Decode(Tcd& tcd, std::span<const uint8_t> data);

// The new coding passes of a code-block (Table B.4).
uint32_t GetNumPasses(Bio& bio);

// The passes a new segment holds: after `prev` passes in the previous one, unless it is the first.
uint32_t SegCapacity(uint32_t cblksty, bool first, uint32_t prev);

// Makes segment `index` of `cblk` ready, growing the list by 10 at a time.
void InitSeg(TcdCblkDec& cblk, uint32_t index, uint32_t cblksty, bool first);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_T2_H_
