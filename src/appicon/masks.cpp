/*
 * Makes coverage masks for a rounded square and a circle, and blurs masks. Both shapes take the
 * signed distance from each pixel's centre to the outline and share one ramp that turns it into
 * coverage. The blur alternates passes across and down between two buffers, with running sums that
 * keep a pass's cost independent of the radius.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "appicon/raster.h"

namespace tavry::appicon {
namespace {

float Coverage(double d) { return static_cast<float>(std::clamp(0.5 - d, 0.0, 1.0)); }

// One horizontal box pass of radius r: each value becomes the sum of the 2r + 1 values centred on
// it, those beyond the edge counting as 0, over 2r + 1.
void BoxH(const Mask& in, Mask& out, int n, int r) {
  const float div = 1.0f / static_cast<float>(2 * r + 1);
  for (int line = 0; line < n; ++line) {
    const float* src = in.data() + size_t(line) * n;
    float* dst = out.data() + size_t(line) * n;
    float sum = 0;
    // Primed one value short, as the loop adds src[i + r] before it writes: with r = 1 the sum
    // starts as src[0] and i = 0 adds src[1].
    for (int i = 0; i < std::min(r, n); ++i) sum += src[i];
    for (int i = 0; i < n; ++i) {
      if (i + r < n) sum += src[i + r];
      if (i - r - 1 >= 0) sum -= src[i - r - 1];
      dst[i] = sum * div;
    }
  }
}

// The same down the columns, with a running sum per column so that rows are read in order.
void BoxV(const Mask& in, Mask& out, int n, int r) {
  const float div = 1.0f / static_cast<float>(2 * r + 1);
  std::vector<float> sum(size_t(n), 0.0f);
  auto row = [&](int j) { return in.data() + size_t(j) * n; };
  for (int j = 0; j < std::min(r, n); ++j) {
    for (int c = 0; c < n; ++c) sum[c] += row(j)[c];
  }
  for (int j = 0; j < n; ++j) {
    if (j + r < n) {
      const float* enter = row(j + r);
      for (int c = 0; c < n; ++c) sum[c] += enter[c];
    }
    if (j - r - 1 >= 0) {
      const float* leave = row(j - r - 1);
      for (int c = 0; c < n; ++c) sum[c] -= leave[c];
    }
    float* dst = out.data() + size_t(j) * n;
    for (int c = 0; c < n; ++c) dst[c] = sum[c] * div;
  }
}

}  // namespace

Mask RoundedRectMask(int n, double x, double y, double s, double r) {
  Mask m(size_t(n) * n);
  double half = s / 2;
  for (int j = 0; j < n; ++j) {
    double qy = std::abs(j + 0.5 - y - half) - (half - r);
    for (int c = 0; c < n; ++c) {
      double qx = std::abs(c + 0.5 - x - half) - (half - r);
      double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
      // The root measures past a rounded corner, the min term depth within the core. With x = y =
      // 0, s = 100, r = 20, pixel (95, 95) has qx = qy = 15.5, so d is about 1.9: outside.
      double d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
      m[size_t(j) * n + c] = Coverage(d);
    }
  }
  return m;
}

Mask CircleMask(int n, double cx, double cy, double r) {
  Mask m(size_t(n) * n);
  for (int j = 0; j < n; ++j) {
    for (int c = 0; c < n; ++c) {
      double dx = c + 0.5 - cx, dy = j + 0.5 - cy;
      m[size_t(j) * n + c] = Coverage(std::sqrt(dx * dx + dy * dy) - r);
    }
  }
  return m;
}

Mask Blur(const Mask& mask, int n, double amount) {
  int r = static_cast<int>(std::round(1.5 * amount));
  if (r < 1) return mask;
  Mask copy = mask;
  Mask scratch(mask.size());
  for (int pass = 0; pass < 3; ++pass) {
    // Neither pass can work in place, since it still reads values behind the one it writes.
    BoxH(copy, scratch, n, r);
    BoxV(scratch, copy, n, r);
  }
  return copy;
}

}  // namespace tavry::appicon
