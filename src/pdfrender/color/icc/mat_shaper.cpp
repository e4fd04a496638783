#include "pdfrender/color/icc/mat_shaper.h"

#include <cmath>
#include <limits>

#include "pdfrender/color/icc/colorimetry.h"

namespace tavry::pdfrender::icc {
namespace {

constexpr double kQ14 = kShaperSteps;
constexpr int32_t kShaperLimit = int32_t{1} << 28;

// floor(v * 16384 + 0.5), saturated to the 32-bit range (NaN as 0).
int32_t ToQ14(double v) {
  const double q = std::floor(v * kQ14 + 0.5);
  if (!(q > std::numeric_limits<int32_t>::min()))
    return std::isnan(q) ? 0 : std::numeric_limits<int32_t>::min();
  if (q >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(q);
}

bool IsCurves3(const Stage& s) { return s.kind == StageKind::kCurves && s.in == 3; }

OutputTable Fill(const Curve& c) {
  OutputTable t;
  for (int i = 0; i <= kShaperSteps; ++i) {
    const float v = std::clamp(c.EvalFloat(static_cast<float>(i / kQ14)), 0.0f, 1.0f);
    t[static_cast<size_t>(i)] = To8(v);
  }
  return t;
}

}  // namespace

std::shared_ptr<const OutputTable> SampleOutputCurve(const Curve& c) {
  if (IsInverseSrgb(c)) {
    static const std::shared_ptr<const OutputTable> shared =
        std::make_shared<const OutputTable>(Fill(InverseSrgbCurve()));
    return shared;
  }
  return std::make_shared<const OutputTable>(Fill(c));
}

void MatShaper::EvalPixels(const uint8_t* in, uint8_t* out, size_t pixels) const {
  // Everything in locals: the byte stores could alias the tables, which would otherwise be
  // read again for every pixel.
  const int32_t *s0 = shaper1_[0].data(), *s1 = shaper1_[1].data(), *s2 = shaper1_[2].data();
  const uint8_t *t0 = shaper2_[0]->data(), *t1 = shaper2_[1]->data(), *t2 = shaper2_[2]->data();
  const int64_t m00 = mat_[0][0], m01 = mat_[0][1], m02 = mat_[0][2], o0 = off_[0] + 8192;
  const int64_t m10 = mat_[1][0], m11 = mat_[1][1], m12 = mat_[1][2], o1 = off_[1] + 8192;
  const int64_t m20 = mat_[2][0], m21 = mat_[2][1], m22 = mat_[2][2], o2 = off_[2] + 8192;
  const auto index = [](int64_t s) {
    return static_cast<size_t>(std::clamp<int64_t>(s >> 14, 0, kShaperSteps));
  };
  for (size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
    const int64_t d0 = s0[in[0]], d1 = s1[in[1]], d2 = s2[in[2]];
    const uint8_t r = t0[index(d0 * m00 + d1 * m01 + d2 * m02 + o0)];
    const uint8_t g = t1[index(d0 * m10 + d1 * m11 + d2 * m12 + o1)];
    const uint8_t b = t2[index(d0 * m20 + d1 * m21 + d2 * m22 + o2)];
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
}

std::optional<MatShaper> MatShaper::Build(const std::vector<Stage>& stages) {
  if (stages.size() != 3 || !IsCurves3(stages[0]) || !IsCurves3(stages[2])) return std::nullopt;
  const Stage& m = stages[1];
  if (m.kind != StageKind::kMatrix || m.in != 3 || m.out != 3) return std::nullopt;
  MatShaper ms;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 256; ++j) {
      const float v = stages[0].curves[i].EvalFloat(static_cast<float>(j) / 255.0f);
      const int32_t q = v < 131072 ? ToQ14(v) : std::numeric_limits<int32_t>::max();
      ms.shaper1_[i][j] = std::clamp(q, -kShaperLimit, kShaperLimit - 1);
    }
    for (size_t j = 0; j < 3; ++j) ms.mat_[i][j] = ToQ14(m.m[3 * i + j]);
    ms.off_[i] = m.off.empty() ? 0 : ToQ14(m.off[i]);
    ms.shaper2_[i] = SampleOutputCurve(stages[2].curves[i]);
  }
  return ms;
}

}  // namespace tavry::pdfrender::icc
