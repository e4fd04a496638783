/*
 * Paints colours through coverage masks onto the float canvas, then reduces the canvas to bytes.
 * The fills share one source-over step on premultiplied pixels, so the order of calls decides what
 * lies on top. Colours arrive as bytes and are scaled to 0..1 before blending; the reduction
 * divides by alpha again at the end.
 */
#include <algorithm>
#include <cmath>

#include "appicon/raster.h"

namespace tavry::appicon {
namespace {

float Unit(uint8_t byte) { return static_cast<float>(byte) / 255.0f; }

// Worked in float, so a falling channel is fine: 200 to 100 at t = 0.5 gives 150 / 255.
float Mix(uint8_t from, uint8_t to, float t) {
  return (static_cast<float>(from) + (static_cast<float>(to) - from) * t) / 255.0f;
}

// Source-over of a premultiplied pixel with colour (r, g, b) at coverage a.
void Over(float* px, float r, float g, float b, float a) {
  // The colour comes in unmultiplied and is weighted by a here. Half-covering white over opaque
  // black gives 0.5 in each channel and alpha 0.5 + 1 * 0.5 = 1.
  px[0] = px[0] * (1 - a) + a * r;
  px[1] = px[1] * (1 - a) + a * g;
  px[2] = px[2] * (1 - a) + a * b;
  px[3] = a + px[3] * (1 - a);
}

}  // namespace

void FillMask(Canvas& canvas, const Mask& mask, theme::Rgb colour, float o, double dx, double dy) {
  const int n = canvas.n;
  const int ox = static_cast<int>(std::round(dx));
  const int oy = static_cast<int>(std::round(dy));
  const float r = Unit(colour.r), g = Unit(colour.g), b = Unit(colour.b);
  // The bounds keep both the canvas and the shifted mask index in range. With n = 100 and oy = 3,
  // rows 3..99 read mask rows 0..96; what moves past an edge is dropped.
  for (int j = std::max(0, oy); j < std::min(n, n + oy); ++j) {
    for (int c = std::max(0, ox); c < std::min(n, n + ox); ++c) {
      float a = o * mask[size_t(j - oy) * n + (c - ox)];
      if (a > 0) Over(&canvas.px[(size_t(j) * n + c) * 4], r, g, b, a);
    }
  }
}

void FillTile(Canvas& canvas, const Mask& mask, double x, double y, double s, theme::Rgb from,
              theme::Rgb to) {
  const int n = canvas.n;
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < n; ++c) {
      float a = mask[size_t(j) * n + c];
      if (a <= 0) continue;
      float u = static_cast<float>((c - x) / s);
      float v = static_cast<float>((j - y) / s);
      // Position along the diagonal: the top-left corner gives 0, the other two side corners 0.5,
      // the bottom-right 1.
      float t = std::clamp((u + v) / 2, 0.0f, 1.0f);
      float du = u - 0.3f, dv = v - 0.2f;
      // The sheen peaks 30 % across and 20 % down the square and fades to nothing at 0.9 of its
      // side. It moves a channel at most a tenth of the way to white, so 0.5 becomes 0.55 at the
      // peak.
      float sheen = std::clamp(1 - std::sqrt(du * du + dv * dv) / 0.9f, 0.0f, 1.0f);
      float k = 0.1f * sheen;
      float rgb[3] = {Mix(from.r, to.r, t), Mix(from.g, to.g, t), Mix(from.b, to.b, t)};
      for (float& ch : rgb) ch += (1 - ch) * k;
      Over(&canvas.px[(size_t(j) * n + c) * 4], rgb[0], rgb[1], rgb[2], a);
    }
  }
}

void FillGradient(Canvas& canvas, const Mask& mask, double top, double h, theme::Rgb a,
                  theme::Rgb b, theme::Rgb c) {
  const int n = canvas.n;
  for (int j = 0; j < n; ++j) {
    float g = std::clamp(static_cast<float>((j - top) / h), 0.0f, 1.0f);
    // Both halves meet at `b`: t nears 1 just below 0.55 and restarts at 0 from there, so no step
    // shows. For example, g = 0.775 lies halfway from `b` to `c`.
    const theme::Rgb& from = g < 0.55f ? a : b;
    const theme::Rgb& to = g < 0.55f ? b : c;
    float t =
        g < 0.55f ? std::clamp(g / 0.55f, 0.0f, 1.0f) : std::clamp((g - 0.55f) / 0.45f, 0.0f, 1.0f);
    float rgb[3] = {Mix(from.r, to.r, t), Mix(from.g, to.g, t), Mix(from.b, to.b, t)};
    for (int col = 0; col < n; ++col) {
      float cover = mask[size_t(j) * n + col];
      if (cover > 0) Over(&canvas.px[(size_t(j) * n + col) * 4], rgb[0], rgb[1], rgb[2], cover);
    }
  }
}

std::vector<uint8_t> Downsample(const Canvas& canvas, int m) {
  const int n = canvas.n;
  // Whole blocks only; Render makes the side a multiple of m, so no row or column is left over.
  const int size = n / m;
  const float area = static_cast<float>(m * m);
  std::vector<uint8_t> out(size_t(size) * size * 4);
  auto to_byte = [](float v) -> uint8_t {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    return static_cast<uint8_t>(v * 255 + 0.5f);
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float sum[4] = {};
      for (int j = y * m; j < (y + 1) * m; ++j) {
        const float* px = &canvas.px[(size_t(j) * n + size_t(x) * m) * 4];
        for (int i = 0; i < m; ++i, px += 4) {
          sum[0] += px[0];
          sum[1] += px[1];
          sum[2] += px[2];
          sum[3] += px[3];
        }
      }
      // Summing premultiplied values weights each colour by its alpha. One opaque red pixel among
      // three clear ones gives alpha 0.25, stored as 64, while red stays 255 instead of darkening
      // towards the clear pixels.
      float alpha = sum[3] / area;
      uint8_t* o = &out[(size_t(y) * size + x) * 4];
      // The mean over alpha: the areas cancel.
      for (int ch = 0; ch < 3; ++ch) o[ch] = alpha > 0 ? to_byte(sum[ch] / sum[3]) : 0;
      o[3] = to_byte(alpha);
    }
  }
  return out;
}

}  // namespace tavry::appicon
