/*
 * Compares the threshold lookup of SrgbOutputByte with direct evaluation of the curve, and checks
 * the sRGB matrix against the D50 white. The bytes must match exactly; the white point gets a
 * tolerance.
 */
#include "pdfrender/color/icc/colorimetry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace tavry::pdfrender::icc {
namespace {

uint8_t ThroughTheCurve(float v) { return To8(InverseSrgbCurve().EvalFloat(v)); }

TEST(ColorimetryTest, SrgbOutputByteIsTheCurvesByte) {
  std::vector<float> values = {-1.0f,
                               -0.0f,
                               1e-30f,
                               2.0f,
                               2.5f,
                               1e22f,
                               3e22f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               NAN};
  // Runs on to 2 because values above 1 skip the bucket table and search the thresholds directly.
  for (int i = 0; i <= 2 * 65535; ++i) values.push_back(static_cast<float>(i / 65535.0));
  // Around every place the byte changes, float by float.
  float prev = 0;
  for (int i = 1; i <= 1 << 20; ++i) {
    // The divisor is a power of two, so each grid point is exact in float.
    const float v = static_cast<float>(i) / (1 << 20);
    if (ThroughTheCurve(v) != ThroughTheCurve(prev)) {
      const uint32_t b = std::bit_cast<uint32_t>(v);
      // v is positive here, so neighbouring bit patterns are neighbouring floats.
      for (uint32_t d = 0; d < 4096; ++d) {
        values.push_back(std::bit_cast<float>(b - d));
        values.push_back(std::bit_cast<float>(b + d));
      }
    }
    prev = v;
  }
  for (float v : values) ASSERT_EQ(SrgbOutputByte(v), ThroughTheCurve(v)) << v;
}

TEST(ColorimetryTest, SrgbColorantsMapWhiteToD50) {
  // The columns sum to the adapted white, so linear (1, 1, 1) must land on D50.
  const Vec3 white = SrgbColorants().Apply({1, 1, 1});
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(white[i], kD50[i], 1e-4);
  EXPECT_EQ(Mat3{}.Inverse().m, Mat3{}.m);  // singular: all zeros
}

}  // namespace
}  // namespace tavry::pdfrender::icc
