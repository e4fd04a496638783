/*
 * Scales a picture in two passes and turns the result. ScaleOverWhite first removes alpha, then
 * filters along rows and then along columns, with weights that TapsFor works out once per output
 * position. Orient moves whole pixels, and ThumbSize picks the target size for the caller.
 */
#include "thumb/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "thumb/thumb.h"

namespace tavry::thumb {

namespace {

// The taps of one output position along one axis.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// From 4 pixels to 2 the scale is 2 and the first centre is 1. Pixels 0, 1 and 2 get weights 0.75,
// 0.75 and 0.25, which divided by their sum of 1.75 are about 0.43, 0.43 and 0.14. When enlarging,
// the support stays at 1.
std::vector<Taps> TapsFor(int in, int out) {
  const double scale = static_cast<double>(in) / out;
  const double widen = std::max(scale, 1.0);
  const double support = widen;  // the triangle's support of 1, widened
  std::vector<Taps> taps(out);
  for (int o = 0; o < out; ++o) {
    const double center = (o + 0.5) * scale;
    const int lo = std::max(static_cast<int>(center - support + 0.5), 0);
    const int hi = std::min(static_cast<int>(center + support + 0.5), in);
    Taps& t = taps[o];
    t.first = lo;
    double sum = 0;
    for (int i = lo; i < hi; ++i) {
      const double w = std::max(0.0, 1 - std::fabs((i - center + 0.5) / widen));
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum > 0) {
      // Normalising keeps a flat colour flat, also at the borders, where part of the triangle
      // falls outside the picture.
      for (float& w : t.weights) w = static_cast<float>(w / sum);
    }
  }
  return taps;
}

uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Rgb ScaleOverWhite(const Rgba& p, int width, int height) {
  // Over white first: compositing over a constant is linear, so it commutes with the filter.
  std::vector<float> flat(size_t{3} * p.width * p.height);
  for (size_t i = 0, n = size_t{1} * p.width * p.height; i < n; ++i) {
    const float a = p.pixels[4 * i + 3] / 255.0f;
    // A value of 100 with alpha 51 becomes 100 * 0.2 + 255 * 0.8 = 224; alpha 0 gives pure white.
    for (int c = 0; c < 3; ++c) flat[3 * i + c] = p.pixels[4 * i + c] * a + 255 * (1 - a);
  }
  const std::vector<Taps> across = TapsFor(p.width, width);
  const std::vector<Taps> down = TapsFor(p.height, height);
  // Has the new width but still the old height, as the second pass needs the source rows.
  std::vector<float> wide(size_t{3} * width * p.height);
  for (int y = 0; y < p.height; ++y) {
    const float* src = &flat[size_t{3} * y * p.width];
    float* dst = &wide[size_t{3} * y * width];
    for (int x = 0; x < width; ++x) {
      const Taps& t = across[x];
      float acc[3] = {0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* s = src + 3 * (t.first + k);
        for (int c = 0; c < 3; ++c) acc[c] += s[c] * t.weights[k];
      }
      for (int c = 0; c < 3; ++c) dst[3 * x + c] = acc[c];
    }
  }
  Rgb out{width, height, std::vector<uint8_t>(size_t{3} * width * height)};
  for (int y = 0; y < height; ++y) {
    const Taps& t = down[y];
    for (int x = 0; x < width; ++x) {
      float acc[3] = {0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* s = &wide[3 * ((t.first + k) * width + x)];
        for (int c = 0; c < 3; ++c) acc[c] += s[c] * t.weights[k];
      }
      for (int c = 0; c < 3; ++c) out.pixels[3 * (size_t{1} * y * width + x) + c] = Clamp(acc[c]);
    }
  }
  return out;
}

Rgb Orient(const Rgb& p, int o) {
  if (o < 2 || o > 8) return p;
  const int w = p.width, h = p.height;
  const bool swap = o >= 5;
  // Orientations 5 to 8 swap the sides, the pixel count stays the same.
  Rgb out{swap ? h : w, swap ? w : h, std::vector<uint8_t>(p.pixels.size())};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int nx = x, ny = y;
      switch (o) {
        case 2:
          nx = w - 1 - x;
          break;
        case 3:
          nx = w - 1 - x, ny = h - 1 - y;
          break;
        case 4:
          ny = h - 1 - y;
          break;
        case 5:
          nx = y, ny = x;
          break;
        case 6:
          // A quarter turn clockwise: in a 3x2 picture the top left pixel goes to column 1 of row
          // 0, the top right of the 2x3 result.
          nx = h - 1 - y, ny = x;
          break;
        case 7:
          nx = h - 1 - y, ny = w - 1 - x;
          break;
        case 8:
          nx = y, ny = w - 1 - x;
          break;
      }
      const uint8_t* s = &p.pixels[3 * (size_t{1} * y * w + x)];
      // The row stride is out.width, which differs from w when the sides are swapped.
      std::copy(s, s + 3, &out.pixels[3 * (size_t{1} * ny * out.width + nx)]);
    }
  }
  return out;
}

std::pair<int, int> ThumbSize(int64_t w, int64_t h) {
  if (w <= kMaxSide && h <= kMaxSide) return {static_cast<int>(w), static_cast<int>(h)};
  // 1200x900 gives 320x240. For 5000x1 the division yields 0, which is raised to 1 so that the
  // picture does not vanish.
  if (w >= h) return {kMaxSide, static_cast<int>(std::max<int64_t>(1, h * kMaxSide / w))};
  return {static_cast<int>(std::max<int64_t>(1, w * kMaxSide / h)), kMaxSide};
}

}  // namespace tavry::thumb
