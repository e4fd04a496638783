// Scaling a picture onto a white canvas, and turning it as an orientation tag says.
#ifndef TAVRY_THUMB_RESAMPLE_H_
#define TAVRY_THUMB_RESAMPLE_H_

#include <utility>

#include "thumb/picture.h"

namespace tavry::thumb {

// The picture over opaque white, scaled to width by height with a triangle (bilinear) filter
// whose support widens with the reduction, so that every source pixel counts when shrinking.
// REQUIRES: the picture and the target are at least 1 by 1.
Rgb ScaleOverWhite(const Rgba& picture, int width, int height);

// The picture moved as EXIF orientation 1 to 8 says (any other value: unchanged).
Rgb Orient(const Rgb& picture, int orientation);

// The size of a thumbnail of a picture displayed width by height: unchanged when both sides are
// kMaxSide or less, else the longer side kMaxSide and the other in proportion, at least 1.
std::pair<int, int> ThumbSize(int64_t width, int64_t height);

}  // namespace tavry::thumb

#endif  // TAVRY_THUMB_RESAMPLE_H_
