/*
 * Appends big-endian marker segments to one growing byte vector; the public calls return the
 * builder so that they chain. Neither the order of the segments nor their values are checked, so a
 * test can build malformed streams too.
 */
#include "pdfrender/jpx/codestream_test_util.h"

namespace tavry::pdfrender::jpx {

void CodestreamBuilder::U16(uint32_t v) {
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
  bytes_.push_back(static_cast<uint8_t>(v));
}

void CodestreamBuilder::U32(uint32_t v) {
  U16(v >> 16);
  U16(v & 0xFFFF);
}

CodestreamBuilder& CodestreamBuilder::Marker(uint16_t code, const std::vector<uint8_t>& payload) {
  U16(code);
  // The length counts its own two bytes but not the code: a 3-byte payload gives 5.
  U16(static_cast<uint32_t>(payload.size() + 2));
  bytes_.insert(bytes_.end(), payload.begin(), payload.end());
  return *this;
}

CodestreamBuilder& CodestreamBuilder::Siz(const SizParams& p) {
  U16(0xFF51);
  U16(38 + 3 * p.numcomps);
  U16(0);
  // The far edge on the grid, not the width: x0 = 10 and w = 64 write 74.
  U32(p.x0 + p.w);
  U32(p.y0 + p.h);
  U32(p.x0);
  U32(p.y0);
  U32(p.tdx != 0 ? p.tdx : p.x0 + p.w);
  U32(p.tdy != 0 ? p.tdy : p.y0 + p.h);
  U32(p.tx0);
  U32(p.ty0);
  U16(p.numcomps);
  for (uint32_t i = 0; i < p.numcomps; ++i) {
    bytes_.push_back(p.ssiz);
    bytes_.push_back(p.dx);
    bytes_.push_back(p.dy);
  }
  return *this;
}

CodestreamBuilder& CodestreamBuilder::Cod(const CodParams& p) {
  std::vector<uint8_t> payload = {p.scod,
                                  p.prg,
                                  static_cast<uint8_t>(p.layers >> 8),
                                  static_cast<uint8_t>(p.layers),
                                  p.mct,
                                  p.levels,
                                  p.xcb,
                                  p.ycb,
                                  p.style,
                                  p.filter};
  payload.insert(payload.end(), p.precincts.begin(), p.precincts.end());
  return Marker(0xFF52, payload);
}

CodestreamBuilder& CodestreamBuilder::Qcd(uint32_t bands) {
  std::vector<uint8_t> payload = {0x40};
  // The default of 16 bands matches the 5 levels Cod writes by default: 3 × 5 + 1.
  for (uint32_t b = 0; b < bands; ++b) payload.push_back(static_cast<uint8_t>(8 << 3));
  return Marker(0xFF5C, payload);
}

CodestreamBuilder& CodestreamBuilder::Sot() {
  U16(0xFF90);
  U16(10);
  U16(0);
  // Sot itself writes 12 of these bytes; the other two leave room for an SOD code.
  U32(14);
  bytes_.push_back(0);
  bytes_.push_back(1);
  return *this;
}

}  // namespace tavry::pdfrender::jpx
