// Tone curves of ICC profiles ("curv" and "para" tags), the 16-bit table interpolation they
// share with lookup tables, and the CIE Lab conversions relative to the D50 white.
#ifndef TAVRY_PDFRENDER_COLOR_ICC_CURVE_H_
#define TAVRY_PDFRENDER_COLOR_ICC_CURVE_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::pdfrender::icc {

// The ICC parametric function types 0 to 4 are typ 1 to 5; kInverseType4 inverts type 3 (typ 4),
// which the sRGB output curve uses.
inline constexpr int kInverseType4 = -4;

struct Curve {
  int typ = 1;
  std::array<double, 7> params{};  // g, a, b, c, d, e, f
  std::vector<uint16_t> table;     // a sampled curve when not empty

  // The curve at x; a parametric value outside (-1e22, 1e22] or NaN gives -1e22.
  float EvalFloat(float x) const;
};

// The curve of a tag and the bytes it takes; 0 bytes when the tag is no usable curve.
std::pair<Curve, size_t> ReadCurve(std::string_view tag);

// Linear interpolation in a 16-bit table of at least one entry. REQUIRES: !table.empty().
uint16_t Lerp16(uint16_t v, std::span<const uint16_t> table);

// v x 65535 rounded down after adding 0.5, saturated to 0..65535 (NaN gives 0).
uint16_t Saturate16(double v);
// Saturate16 of v, then to 8 bits as the 16-bit pipeline does: (w x 65281 + 2^23) >> 24.
inline uint8_t To8(double v) {
  return static_cast<uint8_t>((uint32_t{Saturate16(v)} * 65281u + 8388608u) >> 24);
}

// Relative to the D50 white (0.9642, 1, 0.8249), in double precision.
std::array<double, 3> Lab2Xyz(double l, double a, double b);
std::array<double, 3> Xyz2Lab(double x, double y, double z);

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_CURVE_H_
