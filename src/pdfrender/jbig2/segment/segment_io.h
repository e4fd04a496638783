// Helpers the segment parsers share.
#ifndef TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_IO_H_
#define TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_IO_H_

#include <cstdint>
#include <memory>

#include "pdfrender/jbig2/bio/bit_stream.h"
#include "pdfrender/jbig2/segment/document.h"

namespace tavry::jbig2::segment {

// Reads `n` signed bytes into `out`; false on a short read.
inline bool ReadSignedBytes(bio::BitStream* stream, int n, int8_t* out) {
  for (int i = 0; i < n; ++i) {
    auto b = stream->Read1Byte();
    if (!b.ok()) return false;
    out[i] = static_cast<int8_t>(*b);
  }
  return true;
}

// Bytes a kept bitmap may come to hold: its pixels and, for one that is composed (symbols,
// patterns), the seven shifted copies composition fills on first use.
inline uint64_t KeptBytes(const page::Image& image, bool composed) {
  uint64_t h = static_cast<uint32_t>(image.Height());
  uint64_t stride = static_cast<uint32_t>(image.Stride());
  return stride * h + (composed ? 7 * (stride + 1) * h : 0);
}

// After arithmetic-coded data: align and skip the two-byte end marker.
void FinishArith(bio::BitStream* stream);

// An intermediate region keeps its bitmap on the segment; an immediate one is composed onto the
// page at its place shifted by (dx, dy).
DecodeStatus KeepOrCompose(Document* doc, Segment* seg, const RegionInfo& info,
                           std::unique_ptr<page::Image> region, int64_t dx, int64_t dy);

}  // namespace tavry::jbig2::segment

#endif  // TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_IO_H_
