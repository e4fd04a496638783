// The fast path of matrix/TRC RGB transforms: input curves sampled at the 256 byte values, a
// matrix and output curves sampled on 0..1 in steps of 1/16384, all in fixed point (Q14).
#ifndef TAVRY_PDFRENDER_COLOR_ICC_MAT_SHAPER_H_
#define TAVRY_PDFRENDER_COLOR_ICC_MAT_SHAPER_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdfrender/color/icc/stage.h"

namespace tavry::pdfrender::icc {

inline constexpr int kShaperSteps = 16384;
// The 8-bit results of an output curve. Kept as bytes rather than the 16-bit b x 257 the
// 16-bit pipeline would carry, since converting that back to 8 bits gives b exactly: one shared
// table of 16 KB stays in the first-level cache where three of 32 KB would not.
using OutputTable = std::array<uint8_t, kShaperSteps + 1>;

// A curve sampled at i / 16384 for i = 0..16384; the shared sRGB table for sRGB's own curve.
std::shared_ptr<const OutputTable> SampleOutputCurve(const Curve& c);

// Immutable; Eval is safe from any thread.
class MatShaper {
 public:
  // The fast path of `stages` when they are exactly curves on 3 channels, a 3 -> 3 matrix and
  // curves on 3 channels; nothing otherwise.
  static std::optional<MatShaper> Build(const std::vector<Stage>& stages);

  std::array<uint8_t, 3> Eval(uint8_t b0, uint8_t b1, uint8_t b2) const {
    const uint8_t in[3] = {b0, b1, b2};
    std::array<uint8_t, 3> out;
    EvalPixels(in, out.data(), 1);
    return out;
  }
  // Eval of `pixels` byte triples from `in` into `out`. REQUIRES: both hold 3 x pixels bytes.
  void EvalPixels(const uint8_t* in, uint8_t* out, size_t pixels) const;

 private:
  MatShaper() = default;

  // The products of the input curves (Q14, clamped to +-2^28) and the matrix (Q14): term_[3 o + i]
  // at byte b is input i's share of output o, the offset and the rounding half included in i = 0.
  // Their sums are exactly the matrix products, with the multiplications done once per byte.
  std::array<std::array<int64_t, 256>, 9> term_{};
  std::array<std::shared_ptr<const OutputTable>, 3> shaper2_;
};

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_MAT_SHAPER_H_
