/*
 * Wraps a function's own evaluation in checks and clipping. Call clips the inputs to the Domain,
 * runs Eval and clips the outputs to the Range, failing on an inverted interval in either.
 */
#include "pdfrender/function/base.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tavry::pdfrender::function {
namespace {

// Written out so that a NaN passes through unchanged.
float Clip(float x, float lo, float hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

}  // namespace

// One pair [0 1] with three outputs becomes [0 1 0 0 0 0], which clips the last two to 0. An empty
// range stays empty and means no clipping.
void PadRange(std::vector<float>& range, int outputs) {
  const size_t want = 2 * static_cast<size_t>(outputs);
  if (!range.empty() && range.size() < want) range.resize(want, 0.0f);
}

bool Base::Call(std::span<const float> in, std::span<float> out) const {
  // The input count must match exactly, while `out` may be longer than needed.
  if (in.size() != static_cast<size_t>(h_.inputs) || out.size() < static_cast<size_t>(h_.outputs)) {
    return false;
  }
  std::array<float, kMaxInputs> clipped;
  for (size_t i = 0; i < in.size(); ++i) {
    const float lo = h_.domain[2 * i], hi = h_.domain[2 * i + 1];
    if (lo > hi) return false;
    clipped[i] = Clip(in[i], lo, hi);
  }
  if (!Eval(std::span<const float>(clipped.data(), in.size()), out)) return false;
  const size_t n = std::min(static_cast<size_t>(h_.outputs), h_.range.size() / 2);
  for (size_t i = 0; i < n; ++i) {
    const float lo = h_.range[2 * i], hi = h_.range[2 * i + 1];
    // By now `out` has been written, so its contents mean nothing after a false return.
    if (lo > hi) return false;
    out[i] = Clip(out[i], lo, hi);
  }
  return true;
}

}  // namespace tavry::pdfrender::function
