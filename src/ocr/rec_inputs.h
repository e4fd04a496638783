// The recogniser's input: strips of text resized to one height and packed side by side into one
// zero-padded tensor.
//
//   RecInput in = RecInputs(strips, 48);   // in.values: n × 3 × 48 × in.width
#ifndef TAVRY_OCR_REC_INPUTS_H_
#define TAVRY_OCR_REC_INPUTS_H_

#include <vector>

#include "ocr/raster.h"

namespace tavry::ocr {

// The narrowest padded width is that of a 320×48 strip.
inline constexpr double kMinRecRatio = 320.0 / 48.0;
// A strip wider than this many times its height is squeezed to it, which bounds the input.
inline constexpr double kMaxRecRatio = 100;

struct RecInput {
  std::vector<float> values;      // n × 3 × height × width, planes blue, green, red
  int width = 0;                  // padded width
  std::vector<int> valid_widths;  // per strip, the columns it fills
};

// REQUIRES: height ≥ 1; every strip at least 1×1.
RecInput RecInputs(const std::vector<const Raster*>& strips, int height);

}  // namespace tavry::ocr

#endif  // TAVRY_OCR_REC_INPUTS_H_
