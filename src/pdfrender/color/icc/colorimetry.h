// The fixed colorimetry of the transforms to sRGB: the D50 and D65 whites, Bradford adaptation,
// the sRGB colorants relative to D50 and the stages that lead into and out of sRGB.
//
//   Mat3 to_xyz = SrgbColorants();                  // columns: the sRGB primaries' XYZ
//   std::vector<Stage> out = SrgbOutputStages();    // PCS XYZ to encoded sRGB
//
// Pure functions of constants, in double precision; safe from any thread.
#ifndef TAVRY_PDFRENDER_COLOR_ICC_COLORIMETRY_H_
#define TAVRY_PDFRENDER_COLOR_ICC_COLORIMETRY_H_

#include <array>
#include <vector>

#include "pdfrender/color/icc/stage.h"

namespace tavry::pdfrender::icc {

using Vec3 = std::array<double, 3>;

inline constexpr Vec3 kD50 = {0.9642, 1, 0.8249};
// 1 / kPcsXyzScale: XYZ into the stages' 16-bit PCS encoding.
inline constexpr double kPcsXyzIn = 32768.0 / 65535.0;

// A row-major 3 x 3 matrix of doubles.
struct Mat3 {
  std::array<double, 9> m{};

  // By cofactors; the zero matrix when the absolute determinant is below 1e-4.
  Mat3 Inverse() const;
  Mat3 Times(const Mat3& b) const;
  Vec3 Apply(const Vec3& v) const;
  Mat3 Scaled(double k) const;
};

// The matrix taking colours seen under `src` to the same colours seen under `dst`.
Mat3 Bradford(const Vec3& src, const Vec3& dst);
// The D50-relative matrix from linear sRGB to XYZ: column j is primary j.
Mat3 SrgbColorants();

// The parametric curve that encodes linear light as sRGB (the inverse of sRGB's decoding curve).
const Curve& InverseSrgbCurve();
// To8 of the encoding curve at v: the byte sRGB gives a linear value, exactly, but found among
// thresholds computed once rather than through a power function.
uint8_t SrgbOutputByte(float v);
bool IsInverseSrgb(const Curve& c);
// A curves stage of the encoding curve only.
bool IsSrgbOutput(const Stage& s);
// A 3 -> 3 matrix stage with row-major `m` and no offsets.
Stage MatrixStage(const Mat3& m);
// PCS XYZ to encoded sRGB: the inverse colorants, then the encoding curve on each channel.
std::vector<Stage> SrgbOutputStages();
// Encoded sRGB to PCS XYZ.
std::vector<Stage> SrgbInputStages();

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_COLORIMETRY_H_
