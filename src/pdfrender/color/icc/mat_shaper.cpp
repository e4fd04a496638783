/*
 * Bakes a curves, matrix, curves pipeline into tables so that converting a pixel takes only
 * lookups, additions and shifts. Build does the floating-point work once: it samples the input
 * curves, multiplies them by the matrix entries and samples the output curves. EvalPixels then
 * adds three products per channel and uses the sum as an index into the output table.
 */
#include "pdfrender/color/icc/mat_shaper.h"

#include <cmath>
#include <limits>

#include "pdfrender/color/icc/colorimetry.h"

namespace tavry::pdfrender::icc {
namespace {

constexpr double kQ14 = kShaperSteps;
// 2^28 in Q14 is the value 16384. Against a 32-bit matrix entry a product stays within 2^59, so
// three of them sum without overflow in 64 bits.
constexpr int32_t kShaperLimit = int32_t{1} << 28;

// floor(v * 16384 + 0.5), saturated to the 32-bit range (NaN as 0).
int32_t ToQ14(double v) {
  const double q = std::floor(v * kQ14 + 0.5);
  // NaN fails this comparison as well, and is told apart inside.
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
    // Filled on first use and then shared, so the three output channels of an sRGB transform point
    // at one table.
    static const std::shared_ptr<const OutputTable> shared =
        std::make_shared<const OutputTable>(Fill(InverseSrgbCurve()));
    return shared;
  }
  return std::make_shared<const OutputTable>(Fill(c));
}

void MatShaper::EvalPixels(const uint8_t* in, uint8_t* out, size_t pixels) const {
  // Everything in locals: the byte stores could alias the tables, which would otherwise be
  // read again for every pixel.
  const int64_t *r0 = term_[0].data(), *r1 = term_[1].data(), *r2 = term_[2].data();
  const int64_t *g0 = term_[3].data(), *g1 = term_[4].data(), *g2 = term_[5].data();
  const int64_t *b0 = term_[6].data(), *b1 = term_[7].data(), *b2 = term_[8].data();
  const uint8_t *t0 = shaper2_[0]->data(), *t1 = shaper2_[1]->data(), *t2 = shaper2_[2]->data();
  const auto index = [](int64_t s) {
    // A product of two Q14 numbers has 28 fraction bits; the shift leaves 14, which is the table's
    // step. A full-scale 2^28 becomes 16384, the last entry, and negative sums clamp to 0.
    return static_cast<size_t>(std::clamp<int64_t>(s >> 14, 0, kShaperSteps));
  };
  for (size_t p = 0; p < pixels; ++p, in += 3, out += 3) {
    // All three inputs are read before any output is written, so converting in place works.
    const uint8_t x = in[0], y = in[1], z = in[2];
    const uint8_t r = t0[index(r0[x] + r1[y] + r2[z])];
    const uint8_t g = t1[index(g0[x] + g1[y] + g2[z])];
    const uint8_t b = t2[index(b0[x] + b1[y] + b2[z])];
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
  std::array<std::array<int64_t, 256>, 3> shaper1;
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 256; ++j) {
      const float v = stages[0].curves[i].EvalFloat(static_cast<float>(j) / 255.0f);
      // 131072 x 16384 is 2^31, the first result past the 32-bit range.
      const int32_t q = v < 131072 ? ToQ14(v) : std::numeric_limits<int32_t>::max();
      shaper1[i][j] = std::clamp(q, -kShaperLimit, kShaperLimit - 1);
    }
  }
  for (size_t o = 0; o < 3; ++o) {
    // 8192 is half of 2^14, which makes the shift in EvalPixels round to nearest.
    const int64_t off = (m.off.empty() ? 0 : ToQ14(m.off[o])) + 8192;
    for (size_t i = 0; i < 3; ++i) {
      const int64_t mat = ToQ14(m.m[3 * o + i]);
      for (size_t j = 0; j < 256; ++j) {
        ms.term_[3 * o + i][j] = shaper1[i][j] * mat + (i == 0 ? off : 0);
      }
    }
    ms.shaper2_[o] = SampleOutputCurve(stages[2].curves[o]);
  }
  return ms;
}

}  // namespace tavry::pdfrender::icc
