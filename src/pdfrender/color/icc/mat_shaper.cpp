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

bool IsInverseSrgb(const Curve& c) {
  const Curve& s = InverseSrgbCurve();
  return c.table.empty() && c.typ == s.typ && c.params == s.params;
}

bool IsCurves3(const Stage& s) { return s.kind == StageKind::kCurves && s.in == 3; }

OutputTable Fill(const Curve& c) {
  OutputTable t;
  for (int i = 0; i <= kShaperSteps; ++i) {
    const float v = std::clamp(c.EvalFloat(static_cast<float>(i / kQ14)), 0.0f, 1.0f);
    const uint32_t b = (uint32_t{Saturate16(v)} * 65281u + 8388608u) >> 24;
    t[static_cast<size_t>(i)] = static_cast<uint16_t>(b * 257);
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
