/*
 * Reads the SIZ segment, which fixes the image area, the tile grid and the components, and sizes
 * the tables that later markers fill. ReadSIZ checks the grid first, because the steps after it
 * subtract the image bounds and divide by the tile size. ReadComps must come before MakeTiles,
 * which uses the precision and sign of each component. ImageCompHeaderUpdate runs last, as it
 * needs the tile counts and the subsampling factors.
 */
#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr uint32_t kMaxComps = 16384;

base::Result<void> CheckGrid(const Image& img, const Cp& cp) {
  if (img.x0 >= img.x1 || img.y0 >= img.y1) return Corrupt("negative or zero image size");
  if (cp.tdx == 0 || cp.tdy == 0) return Corrupt("invalid tile size");
  // The first tile must contain the image origin: with tx0 = 2 and tdx = 16, x0 may be 2 to 17.
  if (cp.tx0 > img.x0 || cp.ty0 > img.y0 || img.x0 >= SatAdd(cp.tx0, cp.tdx) ||
      img.y0 >= SatAdd(cp.ty0, cp.tdy)) {
    return Corrupt("illegal tile offset");
  }
  return {};
}

// Reads the per-component fields and charges the samples each adds at the reduced size.
base::Result<void> ReadComps(J2k& j2k, Fields& f, uint32_t numcomps) {
  Image& img = j2k.header_image;
  uint32_t w = img.x1 - img.x0, h = img.y1 - img.y0;
  // Shifting a 32-bit value by 32 or more is undefined, so the shift stops at 31.
  uint32_t r = std::min<uint32_t>(j2k.cp.reduce, 31);
  uint64_t total = 0;
  img.comps.resize(numcomps);
  for (uint32_t i = 0; i < numcomps; ++i) {
    ImageComp& c = img.comps[i];
    uint32_t ssiz = f.U8();
    // The low seven bits hold the precision minus one and the top bit the sign: 0x87 means 8 bits,
    // signed.
    c.prec = (ssiz & 0x7F) + 1;
    c.sgnd = (ssiz & 0x80) != 0;
    c.dx = f.U8();
    c.dy = f.U8();
    c.factor = j2k.cp.reduce;
    if (c.dx == 0 || c.dy == 0) {
      return Corrupt("invalid values for comp {}: dx={} dy={}", i, c.dx, c.dy);
    }
    // This bound also keeps the level shift in MakeTiles, 1 << (prec - 1), within int32_t.
    if (c.prec > 31) return Corrupt("invalid values for comp {}: prec={}", i, c.prec);
    // Rounds up: a width of 37 with dx = 2 and r = 1 counts (18 >> 1) + 1 = 10 samples.
    total += uint64_t{((w / c.dx) >> r) + 1} * (((h / c.dy) >> r) + 1);
    if (total > j2k.limits.max_pixels) {
      return Unsupported(
          fmt::format("{}×{} image with {} components exceeds the sample limit", w, h, numcomps));
    }
  }
  return {};
}

base::Result<void> MakeTiles(J2k& j2k, uint32_t numcomps) {
  Cp& cp = j2k.cp;
  const Image& img = j2k.header_image;
  // Counted from the tile origin, not the image origin: x1 = 42, tx0 = 2 and tdx = 16 give 3
  // columns.
  cp.tw = CeilDiv(img.x1 - cp.tx0, cp.tdx);
  cp.th = CeilDiv(img.y1 - cp.ty0, cp.tdy);
  // Dividing avoids an overflow of tw × th. With 300 rows, 218 columns pass and 219 fail. The zero
  // test must come first to protect the division.
  if (cp.tw == 0 || cp.th == 0 || cp.tw > 65535 / cp.th) {
    return Corrupt("invalid number of tiles: {} x {}", cp.tw, cp.th);
  }
  uint64_t tiles = uint64_t{cp.tw} * cp.th;
  if (tiles * numcomps > j2k.limits.max_tccps) {
    return Unsupported(fmt::format("{} tiles × {} components exceed the limit", tiles, numcomps));
  }
  j2k.start_tile_x = j2k.start_tile_y = 0;
  j2k.end_tile_x = cp.tw;
  j2k.end_tile_y = cp.th;
  cp.tcps.assign(tiles, Tcp{});
  for (Tcp& t : cp.tcps) t.tccps.assign(numcomps, Tccp{});
  j2k.default_tcp.tccps.assign(numcomps, Tccp{});
  for (uint32_t i = 0; i < numcomps; ++i) {
    const ImageComp& c = img.comps[i];
    // Unsigned samples are centred on zero for coding; for 8 bits the shift is 128.
    if (!c.sgnd) j2k.default_tcp.tccps[i].dc_level_shift = int32_t{1} << (c.prec - 1);
  }
  return {};
}

}  // namespace

base::Result<void> ReadSIZ(J2k& j2k, std::span<const uint8_t> payload) {
  // 36 bytes of fixed fields, then three per component.
  if (payload.size() < 36 || (payload.size() - 36) % 3 != 0) {
    return Corrupt("error with SIZ marker size");
  }
  Fields f(payload);
  Cp& cp = j2k.cp;
  Image& img = j2k.header_image;
  cp.rsiz = static_cast<uint16_t>(f.U16());
  img.x1 = f.U32();
  img.y1 = f.U32();
  img.x0 = f.U32();
  img.y0 = f.U32();
  cp.tdx = f.U32();
  cp.tdy = f.U32();
  cp.tx0 = f.U32();
  cp.ty0 = f.U32();
  uint32_t numcomps = f.U16();
  if (numcomps > kMaxComps) return Corrupt("number of components is illegal: {}", numcomps);
  if (numcomps != (payload.size() - 36) / 3) {
    return Corrupt("number of components is not compatible with the SIZ size");
  }
  TAVRY_RETURN_IF_ERROR(CheckGrid(img, cp));
  uint32_t w = img.x1 - img.x0, h = img.y1 - img.y0;
  // The comparison needs both IHDR sizes; a zero in either skips it.
  if (j2k.ihdr_w != 0 && j2k.ihdr_h != 0 && (j2k.ihdr_w != w || j2k.ihdr_h != h)) {
    return Corrupt("IHDR w({}) h({}) vs. SIZ w({}) h({})", j2k.ihdr_w, j2k.ihdr_h, w, h);
  }
  TAVRY_RETURN_IF_ERROR(ReadComps(j2k, f, numcomps));
  TAVRY_RETURN_IF_ERROR(MakeTiles(j2k, numcomps));
  j2k.state = kStateMH;
  ImageCompHeaderUpdate(img, cp);
  return {};
}

// Sets each component's origin and size from the part of the image that the tile grid covers. Only
// the size is reduced by `factor`; the origin stays at full resolution. With x from 5 to 42, dx =
// 2 and factor 1, x0 is 3 and w is (21 - 3) / 2 = 9.
void ImageCompHeaderUpdate(Image& image, const Cp& cp) {
  uint32_t x1 = std::min(image.x1, SatAdd(cp.tx0, static_cast<uint32_t>(std::min<uint64_t>(
                                                      uint64_t{cp.tw} * cp.tdx, UINT32_MAX))));
  uint32_t y1 = std::min(image.y1, SatAdd(cp.ty0, static_cast<uint32_t>(std::min<uint64_t>(
                                                      uint64_t{cp.th} * cp.tdy, UINT32_MAX))));
  for (ImageComp& c : image.comps) {
    c.x0 = CeilDiv(std::max(cp.tx0, image.x0), c.dx);
    c.y0 = CeilDiv(std::max(cp.ty0, image.y0), c.dy);
    c.w = CeilDivPow2(CeilDiv(x1, c.dx) - c.x0, c.factor);
    c.h = CeilDivPow2(CeilDiv(y1, c.dy) - c.y0, c.factor);
  }
}

}  // namespace tavry::pdfrender::jpx
