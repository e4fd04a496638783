/*
 * Computes the neutral XYZ taken as a profile's black and builds the linear stage that moves it
 * onto sRGB's. BlackPointStage calls BlackPoint for both sides, then solves a scale and an offset
 * per channel that keep the D50 white fixed.
 */
#include "pdfrender/color/icc/black_point.h"

#include <array>
#include <cmath>

namespace tavry::pdfrender::icc {
namespace {

constexpr double kTolerance = 0.002;

}  // namespace

Vec3 BlackPoint(const std::vector<Stage>& stages, bool ends_in_lab,
                std::span<const uint16_t> inputs) {
  std::array<float, kMaxChannels> a{}, b{};
  for (size_t i = 0; i < inputs.size(); ++i) a[i] = static_cast<float>(inputs[i] / 65535.0);
  // Each stage reads a and writes b; the swap leaves the latest result in a, where the lightness
  // is read.
  for (const Stage& s : stages) {
    s.Eval(a, b);
    std::swap(a, b);
  }
  double l = ends_in_lab
                 ? 100.0 * a[0]
                 : Xyz2Lab(a[0] * kPcsXyzScale, a[1] * kPcsXyzScale, a[2] * kPcsXyzScale)[0];
  if (!(l >= 0 && l <= 50)) l = 0;
  return Lab2Xyz(l, 0, 0);
}

std::optional<Stage> BlackPointStage(const std::vector<Stage>& input, bool ends_in_lab,
                                     int channels) {
  // Both arrays hold four values, so channels must not exceed 4.
  const std::array<uint16_t, 4> ink = {65535, 65535, 65535, 65535}, none = {0, 0, 0, 0};
  const Vec3 src =
      BlackPoint(input, ends_in_lab,
                 std::span(channels == 4 ? ink : none).first(static_cast<size_t>(channels)));
  static const Vec3 dst = BlackPoint(SrgbInputStages(), false, std::span(none).first(3));
  if (src == dst) return std::nullopt;
  Stage s = MatrixStage(Mat3{});
  s.off.resize(3);
  double distance = 0;
  for (size_t i = 0; i < 3; ++i) {
    const double w = kD50[i];
    // With w = 1, src = 0.01 and dst = 0, the scale is 1.0101 and the offset -0.0101 before
    // division by kPcsXyzScale: 0.01 maps to 0 and 1 stays 1.
    const double scale = (dst[i] - w) / (src[i] - w);
    s.m[4 * i] = scale;
    s.off[i] = -w * (dst[i] - src[i]) / (src[i] - w) / kPcsXyzScale;
    distance += std::fabs(scale - 1) + std::fabs(s.off[i]);
  }
  if (distance < kTolerance) return std::nullopt;
  return s;
}

}  // namespace tavry::pdfrender::icc
