// A 3 x 3 matrix of floats, row-major, for the colour conversions.
#ifndef TAVRY_PDFRENDER_COLOR_MATRIX3_H_
#define TAVRY_PDFRENDER_COLOR_MATRIX3_H_

#include <array>

namespace tavry::pdfrender::color {

struct M3 {
  std::array<float, 9> m{};

  // By cofactors; all zeros when the absolute determinant is below 2^-23.
  M3 Inverse() const;
  M3 Times(const M3& b) const;
  std::array<float, 3> Apply(const std::array<float, 3>& v) const;
};

}  // namespace tavry::pdfrender::color

#endif  // TAVRY_PDFRENDER_COLOR_MATRIX3_H_
