/*
 * Turns process inks into sRGB by interpolating in the node table. CMYKToRGB rounds its inputs to
 * bytes and hands them to CMYK8, which starts from the nearest node and adds a separate correction
 * along each ink's axis, so it reads five nodes rather than the sixteen corners of a cell.
 */
#include <algorithm>

#include "pdfrender/color/cmyk_table.h"
#include "pdfrender/color/convert.h"

namespace tavry::pdfrender::color {
namespace {

uint8_t ToByte(double x) {
  auto f = static_cast<float>(x);
  if (!(f > 0)) f = 0;  // NaN too
  if (f > 1) f = 1;
  return static_cast<uint8_t>(f * 255.0f + 0.49999997f);
}

int Index(const std::array<int, 4>& n) {
  return ((n[0] * kCMYKNodes + n[1]) * kCMYKNodes + n[2]) * kCMYKNodes + n[3];
}

}  // namespace

RGB8 CMYK8(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  const CMYKTable& t = ProcessInks();
  const uint8_t ink[4] = {c, m, y, k};
  std::array<int, 4> near, far, w;
  for (int d = 0; d < 4; ++d) {
    const int x = ink[d];
    near[d] = (x * 256 + 4096) >> 13;
    far[d] = x >> 5;
    if (far[d] == near[d]) ++far[d];  // on a node: the one above
    // Between -4096 and 0, in 1/8192 of a cell. For x = 48, near is 2, far is 1 and w is -4096, so
    // w / 32 moves v by 128/256, half the way to far.
    w[d] = (near[d] - far[d]) * (x * 256 - near[d] * 8192);
  }
  const auto& base = t[Index(near)];
  int v[3] = {256 * base[0], 256 * base[1], 256 * base[2]};
  for (int d = 0; d < 4; ++d) {
    std::array<int, 4> moved = near;
    moved[d] = far[d];
    const auto& other = t[Index(moved)];
    for (int ch = 0; ch < 3; ++ch) v[ch] += (base[ch] - other[ch]) * w[d] / 32;
  }
  RGB8 out;
  // The four corrections are independent and can add up to a value outside 0..255.
  for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>(std::clamp(v[ch] >> 8, 0, 255));
  return out;
}

RGB CMYKToRGB(double c, double m, double y, double k) {
  const RGB8 b = CMYK8(ToByte(c), ToByte(m), ToByte(y), ToByte(k));
  return {static_cast<float>(b[0]) * 0.003921569f, static_cast<float>(b[1]) * 0.003921569f,
          static_cast<float>(b[2]) * 0.003921569f};
}

}  // namespace tavry::pdfrender::color
