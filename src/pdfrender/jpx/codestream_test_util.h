// Builds small codestreams marker by marker for tests.
//
//   auto cs = CodestreamBuilder().Siz(64, 64, 1).Cod().Qcd().Sot().Bytes();
#ifndef TAVRY_PDFRENDER_JPX_CODESTREAM_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JPX_CODESTREAM_TEST_UTIL_H_

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tavry::pdfrender::jpx {

struct SizParams {
  uint32_t w = 64, h = 64, x0 = 0, y0 = 0;
  uint32_t tdx = 0, tdy = 0, tx0 = 0, ty0 = 0;  // tile size 0: one tile over the image
  uint32_t numcomps = 1;
  uint8_t ssiz = 7;  // 8-bit unsigned
  uint8_t dx = 1, dy = 1;
};

struct CodParams {
  uint8_t scod = 0, prg = 0;
  uint16_t layers = 1;
  uint8_t mct = 0, levels = 5, xcb = 4, ycb = 4, style = 0, filter = 1;
  std::vector<uint8_t> precincts;  // one byte per resolution when Scod bit 0 is set
};

class CodestreamBuilder {
 public:
  CodestreamBuilder() { Raw({0xFF, 0x4F}); }

  CodestreamBuilder& Siz(const SizParams& p);
  CodestreamBuilder& Siz(uint32_t w, uint32_t h, uint32_t numcomps) {
    SizParams p;
    p.w = w;
    p.h = h;
    p.numcomps = numcomps;
    return Siz(p);
  }
  CodestreamBuilder& Cod(const CodParams& p = {});
  // QCD without quantisation, one exponent byte per band.
  CodestreamBuilder& Qcd(uint32_t bands = 16);
  // A marker segment: the code, a length counting itself, the payload.
  CodestreamBuilder& Marker(uint16_t code, std::initializer_list<uint8_t> payload) {
    return Marker(code, std::vector<uint8_t>(payload));
  }
  CodestreamBuilder& Marker(uint16_t code, const std::vector<uint8_t>& payload);
  CodestreamBuilder& Raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  // An SOT of tile 0 with a tile part of 14 bytes, no data.
  CodestreamBuilder& Sot();
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void U16(uint32_t v);
  void U32(uint32_t v);

  std::vector<uint8_t> bytes_;
};

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_CODESTREAM_TEST_UTIL_H_
