// Black point compensation toward sRGB's black: the stage that scales the connection space so
// that a profile's darkest colour maps to the darkest sRGB colour, white staying white.
#ifndef TAVRY_PDFRENDER_COLOR_ICC_BLACK_POINT_H_
#define TAVRY_PDFRENDER_COLOR_ICC_BLACK_POINT_H_

#include <optional>
#include <span>
#include <vector>

#include "pdfrender/color/icc/colorimetry.h"

namespace tavry::pdfrender::icc {

// The neutral grey of the lightness `stages` give for `inputs` (16-bit values): a lightness
// above 50 or below 0 (or NaN) counts as 0. `ends_in_lab` says the stages give Lab, else XYZ.
// REQUIRES: inputs.size() == stages.front().in.
Vec3 BlackPoint(const std::vector<Stage>& stages, bool ends_in_lab,
                std::span<const uint16_t> inputs);

// The compensation for a profile whose input stages are `input` over `channels` channels (full
// ink on four), or nothing when its black is sRGB's within the tolerance.
std::optional<Stage> BlackPointStage(const std::vector<Stage>& input, bool ends_in_lab,
                                     int channels);

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_BLACK_POINT_H_
