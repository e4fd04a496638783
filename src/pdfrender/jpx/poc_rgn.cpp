/*
 * Reads the POC and RGN marker segments into the parameters that TargetTcp() selects: progression
 * changes for the tile, and the region-of-interest shift of one component. Both check the payload
 * length before reading, because Fields throws on a read past the end.
 */
#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {

base::Result<void> ReadPOC(J2k& j2k, std::span<const uint8_t> payload) {
  uint32_t numcomps = j2k.NumComps();
  size_t entry_size = numcomps <= 256 ? 7 : 9;
  if (payload.empty() || payload.size() % entry_size != 0) {
    return Corrupt("error reading POC marker");
  }
  Tcp& tcp = j2k.TargetTcp();
  // A further POC segment appends. numpocs is the last index, so with two entries stored it is 1
  // and the next goes to index 2.
  size_t first = tcp.poc ? size_t{tcp.numpocs} + 1 : 0;
  size_t end = first + payload.size() / entry_size;
  if (end > kMaxPocs - 1) return Corrupt("too many POCs {}", end);
  tcp.poc = true;
  tcp.pocs.resize(end);
  Fields f(payload);
  for (size_t i = first; i < end; ++i) {
    Poc& p = tcp.pocs[i];
    p.resno0 = f.U8();
    p.compno0 = f.Comp(numcomps);
    p.layno1 = std::min(f.U16(), tcp.numlayers);
    p.resno1 = f.U8();
    // Clamped, so the half-open component range never ends past the real components.
    p.compno1 = std::min(f.Comp(numcomps), numcomps);
    p.prg = static_cast<ProgOrder>(f.U8());
  }
  tcp.numpocs = static_cast<uint32_t>(end - 1);
  return {};
}

base::Result<void> ReadRGN(J2k& j2k, std::span<const uint8_t> payload) {
  uint32_t numcomps = j2k.NumComps();
  if (payload.size() != (numcomps <= 256 ? 3u : 4u)) return Corrupt("error reading RGN marker");
  Fields f(payload);
  uint32_t compno = f.Comp(numcomps);
  f.U8();  // Srgn: only the implicit ROI style exists
  if (compno >= numcomps) return Corrupt("bad component number in RGN");
  j2k.TargetTcp().tccps.at(compno).roishift = static_cast<int32_t>(f.U8());
  return {};
}

}  // namespace tavry::pdfrender::jpx
