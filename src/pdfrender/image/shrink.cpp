/*
 * Limits the size of large pictures and averages their pixels down to it. PictureSize chooses the
 * dimensions and Shrink makes each output pixel from the block of source pixels it covers.
 */
#include "pdfrender/image/shrink.h"

#include <algorithm>
#include <vector>

namespace tavry::pdfrender::image {

std::array<int64_t, 2> PictureSize(int64_t w, int64_t h, const std::array<int64_t, 2>& device) {
  if (w <= kMaxPictureSide && h <= kMaxPictureSide) return {w, h};
  int64_t tw = device[0], th = device[1];
  if (tw <= 0 || th <= 0) {
    // Unknown on the page: the aspect kept with the longer side at the limit.
    const double s = static_cast<double>(kMaxPictureSide) / static_cast<double>(std::max(w, h));
    tw = static_cast<int64_t>(static_cast<double>(w) * s);
    th = static_cast<int64_t>(static_cast<double>(h) * s);
  }
  const auto fit = [](int64_t want, int64_t have) {
    // Neither side is enlarged, and a thin side that scaled to 0 becomes 1. Each side is clamped
    // alone, so the aspect may change.
    return std::clamp<int64_t>(want, 1, std::min(have, kMaxPictureSide));
  };
  return {fit(tw, w), fit(th, h)};
}

Pixels Shrink(const Pixels& in, int w, int h) {
  Pixels out(w, h);
  const int64_t sw = in.width, sh = in.height;
  // Sums of one output row: alpha-weighted colour, alpha, and the pixels counted.
  std::vector<uint64_t> sums(size_t{5} * static_cast<size_t>(w));
  for (int oy = 0; oy < h; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    // Shrinking 10 rows to 4 takes rows 0-1, 2-4, 5-6 and 7-9, with no gap or overlap. The max
    // keeps a band from being empty.
    const int64_t y0 = oy * sh / h, y1 = std::max(y0 + 1, (oy + 1) * sh / h);
    for (int64_t y = y0; y < y1; ++y) {
      const uint8_t* p = in.Row(static_cast<int>(y));
      for (int ox = 0; ox < w; ++ox) {
        const int64_t x0 = ox * sw / w, x1 = std::max(x0 + 1, (ox + 1) * sw / w);
        uint64_t* s = &sums[size_t{5} * static_cast<size_t>(ox)];
        for (int64_t x = x0; x < x1; ++x) {
          const uint8_t* q = p + 4 * x;
          // Weighting by alpha keeps the colour of clear pixels out: opaque red beside clear white
          // gives pure red at alpha 128.
          for (int c = 0; c < 3; ++c) s[c] += uint64_t{q[c]} * q[3];
          s[3] += q[3];
          s[4]++;
        }
      }
    }
    uint8_t* o = out.Row(oy);
    for (int ox = 0; ox < w; ++ox, o += 4) {
      const uint64_t* s = &sums[size_t{5} * static_cast<size_t>(ox)];
      // Skipping also avoids a division by zero; the pixel stays as Pixels(w, h) made it.
      if (s[3] == 0) continue;  // clear
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((s[c] + s[3] / 2) / s[3]);
      o[3] = static_cast<uint8_t>((s[3] + s[4] / 2) / s[4]);
    }
  }
  return out;
}

}  // namespace tavry::pdfrender::image
