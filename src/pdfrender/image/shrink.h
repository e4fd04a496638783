// Pictures too large for the viewers the SVG is shown in, made smaller before they are encoded.
#ifndef TAVRY_PDFRENDER_IMAGE_SHRINK_H_
#define TAVRY_PDFRENDER_IMAGE_SHRINK_H_

#include <array>
#include <cstdint>

#include "pdfrender/image/pixels.h"

namespace tavry::pdfrender::image {

// WebKit draws no picture past this many pixels on a side (it cuts it off).
inline constexpr int64_t kMaxPictureSide = 32767;

// The size a w × h picture is encoded at: itself when both sides are at most kMaxPictureSide,
// else the size it is shown at on the page (`device`, pixels; either side 0 or less: unknown),
// never larger than the picture, each side at least 1 and at most kMaxPictureSide.
std::array<int64_t, 2> PictureSize(int64_t w, int64_t h, const std::array<int64_t, 2>& device);

// `in` averaged over boxes into w × h pixels, colour weighted by alpha so that clear pixels
// lend none of theirs. REQUIRES: 1 ≤ w ≤ in.width, 1 ≤ h ≤ in.height.
Pixels Shrink(const Pixels& in, int w, int h);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_SHRINK_H_
