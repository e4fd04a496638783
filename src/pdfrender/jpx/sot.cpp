/*
 * Handles the start of a tile-part and the packet headers packed into PPT segments. ReadSOT
 * selects the current tile, checks the tile-part's place in the sequence and sets the state and
 * remaining length for what follows. ReadPPT stores header pieces for the target tile, and
 * MergePPT joins them.
 */
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"
#include "pdfrender/jpx/tile_parts.h"

namespace tavry::pdfrender::jpx {

base::Result<SotValues> ReadSotValues(std::span<const uint8_t> payload) {
  if (payload.size() != 8) return Corrupt("error reading SOT marker");
  Fields f(payload);
  SotValues v;
  v.isot = f.U16();
  v.psot = f.U32();
  v.tpsot = f.U8();
  v.tnsot = f.U8();
  return v;
}

base::Result<void> ReadSOT(J2k& j2k, std::span<const uint8_t> payload) {
  TAVRY_ASSIGN_OR_RETURN(SotValues v, ReadSotValues(payload));
  j2k.current_tile_number = v.isot;
  if (v.isot >= j2k.cp.tcps.size()) return Corrupt("invalid tile number {}", v.isot);
  Tcp& tcp = j2k.cp.tcps[v.isot];
  // Tile-parts of one tile must arrive in order, with no gap or repeat.
  if (static_cast<int64_t>(v.tpsot) != int64_t{tcp.cur_tile_part_number} + 1) {
    return Corrupt("invalid tile part index for tile number {}", v.isot);
  }
  tcp.cur_tile_part_number = static_cast<int32_t>(v.tpsot);
  // A length of zero means that the tile-part runs to the end of the codestream.
  if (v.psot == 0) {
    j2k.last_tile_part = true;
  } else if (v.psot < 12 || v.psot == 13) {
    return Corrupt("Psot value {} is not correct", v.psot);
  }
  if (tcp.nb_tile_parts != 0 && v.tpsot >= tcp.nb_tile_parts) {
    j2k.last_tile_part = true;
    return Corrupt(
        "in SOT marker, TPSot ({}) is not valid regards to the current number of tile-part ({})",
        v.tpsot, tcp.nb_tile_parts);
  }
  if (v.tnsot != 0) {
    // With tp_correction set, the declared count is taken as one too low: 2 stands for 3.
    uint32_t n = j2k.tp_correction ? v.tnsot + 1 : v.tnsot;
    if (v.tpsot >= n) {
      j2k.last_tile_part = true;
      return Corrupt(
          "in SOT marker, TPSot ({}) is not valid regards to the current number of tile-part "
          "(header) ({})",
          v.tpsot, n);
    }
    tcp.nb_tile_parts = n;
  }
  // Indices start at 0, so part 2 of 3 completes the tile.
  if (tcp.nb_tile_parts != 0 && tcp.nb_tile_parts == v.tpsot + 1) j2k.can_decode = true;
  // Psot counts from the SOT marker itself, whose segment takes 12 bytes: 100 leaves 88.
  j2k.sot_length = j2k.last_tile_part ? 0 : v.psot - 12;
  j2k.state = kStateTPH;
  return {};
}

base::Result<void> ReadPPT(J2k& j2k, std::span<const uint8_t> payload) {
  if (payload.size() < 2) return Corrupt("error reading PPT marker");
  // Packed headers come from either the main header or the tile headers, not both.
  if (j2k.cp.ppm) return Corrupt("PPT marker in a codestream with PPM");
  Tcp& tcp = j2k.TargetTcp();
  tcp.ppt = true;
  return StorePackedHeaders(tcp.ppt_markers, tcp.ppt_markers_set, payload, "Zppt");
}

base::Result<void> MergePPT(Tcp& tcp) {
  if (!tcp.ppt) return {};
  if (!tcp.ppt_data.empty()) return Corrupt("opj_j2k_merge_ppt() has already been called");
  // Joins in index order and skips unused indices. Unlike PPM data, the pieces carry no length
  // fields to strip.
  for (size_t i = 0; i < tcp.ppt_markers.size(); ++i) {
    if (!tcp.ppt_markers_set[i]) continue;
    tcp.ppt_data.insert(tcp.ppt_data.end(), tcp.ppt_markers[i].begin(), tcp.ppt_markers[i].end());
  }
  tcp.ppt_markers.clear();
  tcp.ppt_markers_set.clear();
  return {};
}

}  // namespace tavry::pdfrender::jpx
