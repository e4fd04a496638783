/*
 * Inverts, multiplies and applies 3 x 3 float matrices held row by row.
 */
#include "pdfrender/color/matrix3.h"

#include <cmath>

namespace tavry::pdfrender::color {

M3 M3::Inverse() const {
  const auto& a = m;
  const float c00 = a[4] * a[8] - a[5] * a[7];
  const float c01 = a[5] * a[6] - a[3] * a[8];
  const float c02 = a[3] * a[7] - a[4] * a[6];
  const float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
  // Written as a negated comparison so that a NaN determinant also gives the zero matrix.
  if (!(std::fabs(det) >= 1.1920929e-7f)) return M3{};
  const float inv = 1 / det;
  // Cofactors go in transposed, which is why c00, c01 and c02 run down the first column.
  return M3{{c00 * inv, (a[2] * a[7] - a[1] * a[8]) * inv, (a[1] * a[5] - a[2] * a[4]) * inv,
             c01 * inv, (a[0] * a[8] - a[2] * a[6]) * inv, (a[2] * a[3] - a[0] * a[5]) * inv,
             c02 * inv, (a[1] * a[6] - a[0] * a[7]) * inv, (a[0] * a[4] - a[1] * a[3]) * inv}};
}

// Applying the product to a vector applies b first, then this matrix, so the order of the operands
// matters.
M3 M3::Times(const M3& b) const {
  M3 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out.m[3 * r + c] = m[3 * r] * b.m[c] + m[3 * r + 1] * b.m[3 + c] + m[3 * r + 2] * b.m[6 + c];
    }
  }
  return out;
}

std::array<float, 3> M3::Apply(const std::array<float, 3>& v) const {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

}  // namespace tavry::pdfrender::color
