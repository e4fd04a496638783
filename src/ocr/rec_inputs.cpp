/*
 * Gives a batch of strips one padded width, taken from the widest strip in proportion to its
 * height and held between two bounds, then writes each resized strip at the left of its own three
 * planes.
 */
#include "ocr/rec_inputs.h"

#include <algorithm>
#include <cmath>

namespace tavry::ocr {

RecInput RecInputs(const std::vector<const Raster*>& strips, int height) {
  double ratio = kMinRecRatio;
  for (const Raster* s : strips) ratio = std::max(ratio, static_cast<double>(s->w) / s->h);
  ratio = std::min(ratio, kMaxRecRatio);
  RecInput in;
  in.width = static_cast<int>(ratio * height);
  const size_t plane = static_cast<size_t>(height) * in.width;
  in.values.assign(strips.size() * 3 * plane, 0.0f);
  for (size_t i = 0; i < strips.size(); ++i) {
    const Raster& s = *strips[i];
    const double want = std::ceil(static_cast<double>(s.w) / s.h * height);
    // The double is compared before the cast, so a huge width never reaches int. At height 48, a
    // 2000×10 strip wants 9600 columns and gets 4800.
    const int valid = want > in.width ? in.width : std::max(1, static_cast<int>(want));
    in.valid_widths.push_back(valid);
    const Raster sized = Resize(s, valid, height);
    float* base = &in.values[i * 3 * plane];
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < valid; ++x) {
        const uint8_t* p = sized.At(x, y);
        const size_t at = static_cast<size_t>(y) * in.width + x;
        for (size_t c = 0; c < 3; ++c) base[c * plane + at] = Normalized(p[c]);
      }
    }
  }
  return in;
}

}  // namespace tavry::ocr
