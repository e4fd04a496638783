/*
 * Gives each tile its own copy of the main header's parameters with the per-tile state reset, then
 * creates the Tcd, which is handed pointers into j2k.
 */
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {

void CopyDefaultTcpAndCreateTcd(J2k& j2k) {
  for (Tcp& tile : j2k.cp.tcps) {
    std::vector<Tccp> own = std::move(tile.tccps);
    tile = j2k.default_tcp;
    tile.cod = false;
    tile.ppt = false;
    tile.ppt_data.clear();
    tile.cur_tile_part_number = -1;
    own.assign(j2k.default_tcp.tccps.begin(), j2k.default_tcp.tccps.end());
    tile.tccps = std::move(own);
  }
  j2k.tcd = std::make_unique<Tcd>(&j2k.header_image, &j2k.cp, j2k.limits.max_structure);
}

}  // namespace tavry::pdfrender::jpx
