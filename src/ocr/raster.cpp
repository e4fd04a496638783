#include "ocr/raster.h"

#include <algorithm>
#include <cmath>

namespace tavry::ocr {

namespace {

// One axis of the bilinear taps: two source indices and the weight of the second.
struct Tap {
  int i0 = 0, i1 = 0;
  double f = 0;
};

std::vector<Tap> LinearTaps(int src, int dst) {
  std::vector<Tap> taps(static_cast<size_t>(dst));
  const double scale = static_cast<double>(src) / dst;
  for (int x = 0; x < dst; ++x) {
    const double s = (x + 0.5) * scale - 0.5;
    Tap& t = taps[static_cast<size_t>(x)];
    t.i0 = static_cast<int>(std::floor(s));
    if (t.i0 < 0) {
      t.i0 = 0;
    } else if (t.i0 < src - 1) {
      t.f = s - t.i0;
    } else {
      t.i0 = src - 1;
    }
    t.i1 = std::min(t.i0 + 1, src - 1);
  }
  return taps;
}

}  // namespace

Raster NewRaster(int w, int h) {
  return Raster{w, h, std::vector<uint8_t>(3 * static_cast<size_t>(w) * static_cast<size_t>(h))};
}

uint8_t Clamp8(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r > 255) return 255;
  return static_cast<uint8_t>(r);
}

std::array<uint8_t, 3> YCbCrToRGB(uint8_t y, uint8_t cb, uint8_t cr) {
  const double b = cb - 128.0, r = cr - 128.0;
  return {Clamp8(y + 1.402 * r), Clamp8(y - 0.344136 * b - 0.714136 * r), Clamp8(y + 1.772 * b)};
}

Raster FromImage(const Picture& p) {
  Raster out = NewRaster(p.width, p.height);
  const size_t n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
  uint8_t* o = out.pix.data();
  switch (p.layout) {
    case Picture::Layout::kRgbaPremultiplied:
      for (size_t i = 0; i < n; ++i) {
        o[3 * i] = p.rgba[4 * i + 2], o[3 * i + 1] = p.rgba[4 * i + 1],
              o[3 * i + 2] = p.rgba[4 * i];
      }
      break;
    case Picture::Layout::kRgba:
      // As 16-bit colour times 16-bit alpha, the high byte of the product taken.
      for (size_t i = 0; i < n; ++i) {
        const uint32_t a = p.rgba[4 * i + 3] * 257u;
        for (int c = 0; c < 3; ++c) {
          const uint32_t v = p.rgba[4 * i + static_cast<size_t>(c)] * 257u * a / 65535u;
          o[3 * i + 2 - static_cast<size_t>(c)] = static_cast<uint8_t>(v >> 8);
        }
      }
      break;
    case Picture::Layout::kGray:
      for (size_t i = 0; i < n; ++i) o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = p.y[i];
      break;
    case Picture::Layout::kYCbCr: {
      const int cw = (p.width + p.sub_x - 1) / p.sub_x;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const size_t i = static_cast<size_t>(y) * p.width + x;
          const size_t c = static_cast<size_t>(y / p.sub_y) * cw + x / p.sub_x;
          const auto [r, g, b] = YCbCrToRGB(p.y[i], p.cb[c], p.cr[c]);
          o[3 * i] = b, o[3 * i + 1] = g, o[3 * i + 2] = r;
        }
      }
      break;
    }
  }
  return out;
}

Raster Resize(const Raster& r, int w, int h) {
  Raster out = NewRaster(w, h);
  const std::vector<Tap> xs = LinearTaps(r.w, w), ys = LinearTaps(r.h, h);
  uint8_t* o = out.pix.data();
  for (const Tap& ty : ys) {
    for (const Tap& tx : xs) {
      const uint8_t *p00 = r.At(tx.i0, ty.i0), *p01 = r.At(tx.i1, ty.i0);
      const uint8_t *p10 = r.At(tx.i0, ty.i1), *p11 = r.At(tx.i1, ty.i1);
      for (int c = 0; c < 3; ++c) {
        const double top = p01[c] * tx.f + p00[c] * (1 - tx.f);
        const double bottom = p11[c] * tx.f + p10[c] * (1 - tx.f);
        *o++ = Clamp8(bottom * ty.f + (1 - ty.f) * top);
      }
    }
  }
  return out;
}

Raster Rot90(const Raster& r) {
  Raster out = NewRaster(r.h, r.w);
  for (int y = 0; y < r.h; ++y) {
    for (int x = 0; x < r.w; ++x) {
      // Source (x, y) lands at (y, w − 1 − x).
      std::copy_n(r.At(x, y), 3, &out.pix[3 * (static_cast<size_t>(r.w - 1 - x) * out.w + y)]);
    }
  }
  return out;
}

}  // namespace tavry::ocr
