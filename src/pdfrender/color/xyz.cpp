/*
 * Converts XYZ, Lab and CalRGB colours to sRGB in single precision. Lab goes through a fixed XYZ
 * matrix, while CalRGB gets a matrix built for its white point. Both paths end in EncodeSrgb,
 * which clamps to 0..1 and rounds to 8 bits through tables filled on first use.
 */
#include <cmath>
#include <cstdint>

#include "pdfrender/color/convert.h"
#include "pdfrender/color/matrix3.h"

namespace tavry::pdfrender::color {
namespace {

double Srgb(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055; }

// The curve is steepest near black, so the lowest 192 of 1024 steps have an entry each and the
// rest share one between four.
struct SrgbTables {
  std::array<uint8_t, 192> low{};   // of value i / 1023
  std::array<uint8_t, 256> high{};  // of value j / 255, read from 48 up
  SrgbTables() {
    for (int i = 0; i < 192; ++i)
      low[i] = static_cast<uint8_t>(std::lround(255 * Srgb(i / 1023.0)));
    // Index 192 / 4 is 48, so the entries below it stay 0 and are not read.
    for (int j = 48; j < 256; ++j)
      high[j] = static_cast<uint8_t>(std::lround(255 * Srgb(j / 255.0)));
  }
};

const SrgbTables& Tables() {
  static const SrgbTables t;
  return t;
}

RGB Encode(const std::array<float, 3>& linear) {
  return {EncodeSrgb(linear[0]), EncodeSrgb(linear[1]), EncodeSrgb(linear[2])};
}

// The chromaticities of the sRGB primaries, one column each.
constexpr M3 kPrimaries{{0.64f, 0.30f, 0.15f, 0.33f, 0.60f, 0.06f, 0.03f, 0.10f, 0.79f}};

std::array<float, 3> Floats(const std::array<double, 3>& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

// For example, 0.5 gives index 511, entry 127 of `high` and byte 187, or about 0.733. The clamps
// come before the cast to int, which is undefined for NaN and for values out of int's range.
double EncodeSrgb(float v) {
  if (!(v > 0)) v = 0;  // NaN too
  if (v > 1) v = 1;
  const auto idx = static_cast<int>(v * 1023.0f);
  const SrgbTables& t = Tables();
  const uint8_t byte = idx < 192 ? t.low[idx] : t.high[idx / 4];
  return static_cast<double>(static_cast<float>(byte) / 255.0f);
}

RGB XyzToSrgb(double x, double y, double z) {
  const auto fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
  return Encode({3.241f * fx - 1.5374f * fy - 0.4986f * fz,
                 -0.9692f * fx + 1.876f * fy + 0.0416f * fz,
                 0.0556f * fx - 0.204f * fy + 1.057f * fz});
}

RGB XyzToSrgbWhite(const std::array<double, 3>& xyz, const std::array<double, 3>& white) {
  // How much of each primary adds up to the white point; scaling the columns by it makes `white`
  // come out as linear 1, 1, 1.
  const std::array<float, 3> s = kPrimaries.Inverse().Apply(Floats(white));
  const M3 to_xyz = kPrimaries.Times(M3{{s[0], 0, 0, 0, s[1], 0, 0, 0, s[2]}});
  return Encode(to_xyz.Inverse().Apply(Floats(xyz)));
}

RGB LabToRGB(double l, double a, double b) {
  const float fy = (static_cast<float>(l) + 16) / 116;
  const float fx = fy + static_cast<float>(a) / 500;
  const float fz = fy - static_cast<float>(b) / 200;
  // Undoes Lab's cube root, with a straight line below 0.2069 (L of about 8), where the two nearly
  // meet.
  const auto axis = [](float f, float w, float k) {
    return f >= 0.2069f || std::isnan(f) ? w * f * f * f : (f - 0.1379f) * k;
  };
  return XyzToSrgb(axis(fx, 0.957f, 0.12289794f), axis(fy, 1, 0.12842f),
                   axis(fz, 1.0889f, 0.13983653f));
}

RGB CalRGBToRGB(const std::array<double, 3>& abc, const CalRGBParams& p) {
  std::array<float, 3> v = Floats(abc);
  if (p.gamma) {
    // A negative component under a fractional gamma turns into NaN, which EncodeSrgb makes 0.
    for (size_t i = 0; i < 3; ++i) {
      v[i] = static_cast<float>(
          std::pow(static_cast<double>(v[i]), static_cast<double>((*p.gamma)[i])));
    }
  }
  std::array<double, 3> xyz{v[0], v[1], v[2]};
  if (p.matrix) {
    const std::array<float, 9>& m = *p.matrix;
    // The matrix is stored by columns: m[0] to m[2] are the X, Y and Z of the first component.
    for (size_t i = 0; i < 3; ++i) xyz[i] = m[i] * v[0] + m[3 + i] * v[1] + m[6 + i] * v[2];
  }
  return XyzToSrgbWhite(xyz, {p.white[0], p.white[1], p.white[2]});
}

}  // namespace tavry::pdfrender::color
