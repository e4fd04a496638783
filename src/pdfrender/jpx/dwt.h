// The inverse wavelet transforms of a tile component (T.800 Annex F), in place in its sample
// buffer: the reversible 5-3 on integers and the irreversible 9-7 on float32 values held as bit
// patterns in the same words. `levels` is the number of resolutions to rebuild from, the
// component's decoded resolution count; 1 leaves the buffer as tier-1 wrote it.
//
//   if (!DwtDecodeReal(tilec, image_comp.resno_decoded + 1)) return Corrupt(...);
//
// Thread safety: the 9-7 transform of a large component runs its rows and columns on the
// process's worker pool and returns when all are done; calls on different components may run at
// once.
#ifndef TAVRY_PDFRENDER_JPX_DWT_H_
#define TAVRY_PDFRENDER_JPX_DWT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {

// Always true.
bool DwtDecode(TcdTilecomp& tilec, uint32_t levels);
// False when every resolution to rebuild is empty.
bool DwtDecodeReal(TcdTilecomp& tilec, uint32_t levels);

// fn(start, end) over [0, n): on the calling thread up to 65,535 items, else in ranges of 65,536
// on the worker pool; returns when all ranges are done.
void ParallelRanges(size_t n, const std::function<void(size_t, size_t)>& fn);

// One line of the 5-3 transform: sn low-pass samples then the high-pass ones, turned into the
// interleaved samples; `cas` the parity of the line's first coordinate. `scratch` holds at least
// the line. Exposed for tests.
void Idwt53Line(std::span<int32_t> line, uint32_t sn, uint32_t cas, std::span<int32_t> scratch);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_DWT_H_
