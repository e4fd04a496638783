/*
 * Parses the COD and COC payloads into the coding parameters of the target Tcp. ReadCOD fills the
 * fields shared by all components, reads component 0 through ReadSPCodSPCoc and copies the result
 * to the others, while ReadCOC sets a single component. Both store csty before the shared reader
 * runs, because its precinct flag decides whether precinct bytes follow, and both refuse a payload
 * with bytes left over.
 */
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr uint32_t kCblkStyHTMixed = 0x80;

base::Result<void> ReadSPCodSPCoc(J2k& j2k, uint32_t compno, Fields& f) {
  if (compno >= j2k.NumComps()) return Corrupt("bad component");
  if (f.Left() < 5) return Corrupt("error reading SPCod SPCoc element");
  Tccp& t = j2k.TargetTcp().tccps.at(compno);
  uint32_t levels = f.U8();
  t.numresolutions = levels + 1;
  if (levels > kMaxResolutions - 1) return Corrupt("number of resolutions is too high");
  // At least one resolution must survive the reduction: 5 levels give 6 resolutions, so a reduce
  // of 5 passes and 6 fails.
  if (j2k.cp.reduce >= t.numresolutions) {
    return Corrupt("the number of resolutions to remove ({}) is not below the component's ({})",
                   j2k.cp.reduce, t.numresolutions);
  }
  uint32_t xcb = f.U8(), ycb = f.U8();
  // The byte holds the exponent less 2: 4 gives 2^6 = 64 samples. The limit on the sum keeps a
  // block to 2^12 = 4096 samples.
  t.cblkw = xcb + 2;
  t.cblkh = ycb + 2;
  if (xcb > 8 || ycb > 8 || xcb + ycb > 8) return Corrupt("illegal code-block width/height");
  t.cblksty = f.U8();
  if ((t.cblksty & kCblkStyHTMixed) != 0) return Corrupt("HT mixed mode is not supported");
  t.qmfbid = f.U8();
  if (t.qmfbid > 1) return Corrupt("invalid filter");
  // Without the flag the payload carries no sizes, and each precinct takes the exponent 15.
  if ((t.csty & kCstyPrecincts) == 0) {
    t.prcw.fill(15);
    t.prch.fill(15);
    return {};
  }
  if (f.Left() < t.numresolutions) return Corrupt("error reading SPCod SPCoc element");
  for (uint32_t r = 0; r < t.numresolutions; ++r) {
    // The width exponent is in the low nibble: 0x87 gives 2^7 wide and 2^8 high. Only resolution 0
    // may have an exponent of 0.
    uint32_t b = f.U8();
    t.prcw[r] = b & 0xF;
    t.prch[r] = b >> 4;
    if (r > 0 && (t.prcw[r] == 0 || t.prch[r] == 0)) return Corrupt("invalid precinct size");
  }
  return {};
}

}  // namespace

base::Result<void> ReadCOD(J2k& j2k, std::span<const uint8_t> payload) {
  Tcp& tcp = j2k.TargetTcp();
  tcp.cod = true;
  if (payload.size() < 5) return Corrupt("error reading COD marker");
  Fields f(payload);
  tcp.csty = f.U8();
  if (tcp.csty > 7) return Corrupt("unknown Scod value in COD marker");
  uint32_t prg = f.U8();
  // An order above 4 is kept as kUnknown rather than refused here.
  tcp.prg = prg > 4 ? ProgOrder::kUnknown : static_cast<ProgOrder>(prg);
  tcp.numlayers = tcp.num_layers_to_decode = f.U16();
  if (tcp.numlayers == 0) return Corrupt("invalid number of layers in COD marker");
  tcp.mct = f.U8();
  if (tcp.mct > 1) return Corrupt("invalid multiple component transformation");
  for (Tccp& t : tcp.tccps) t.csty = tcp.csty & kCstyPrecincts;
  TAVRY_RETURN_IF_ERROR(ReadSPCodSPCoc(j2k, 0, f));
  if (f.Left() != 0) return Corrupt("error reading COD marker");
  const Tccp& first = tcp.tccps.at(0);
  for (size_t i = 1; i < tcp.tccps.size(); ++i) {
    Tccp& t = tcp.tccps[i];
    t.numresolutions = first.numresolutions;
    t.cblkw = first.cblkw;
    t.cblkh = first.cblkh;
    t.cblksty = first.cblksty;
    t.qmfbid = first.qmfbid;
    std::copy_n(first.prcw.begin(), first.numresolutions, t.prcw.begin());
    std::copy_n(first.prch.begin(), first.numresolutions, t.prch.begin());
  }
  return {};
}

base::Result<void> ReadCOC(J2k& j2k, std::span<const uint8_t> payload) {
  uint32_t numcomps = j2k.NumComps();
  // 256 components are numbered 0 to 255, so one byte still holds the index.
  uint32_t index_width = numcomps <= 256 ? 1 : 2;
  if (payload.size() < index_width + 1) return Corrupt("error reading COC marker");
  Fields f(payload);
  uint32_t compno = f.Comp(numcomps);
  if (compno >= numcomps) return Corrupt("error reading COC marker (bad number of components)");
  j2k.TargetTcp().tccps.at(compno).csty = f.U8();
  TAVRY_RETURN_IF_ERROR(ReadSPCodSPCoc(j2k, compno, f));
  if (f.Left() != 0) return Corrupt("error reading COC marker");
  return {};
}

}  // namespace tavry::pdfrender::jpx
