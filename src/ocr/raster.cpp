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

// Every destination value of a row along x: the two source byte offsets and their weights f and
// 1 − f, for each column and channel.
struct RowTaps {
  std::vector<int> at0, at1;
  std::vector<double> f, g;
};

RowTaps RowTapsOf(const std::vector<Tap>& xs) {
  RowTaps t;
  for (const Tap& x : xs) {
    for (int c = 0; c < 3; ++c) {
      t.at0.push_back(3 * x.i0 + c), t.at1.push_back(3 * x.i1 + c);
      t.f.push_back(x.f), t.g.push_back(1 - x.f);
    }
  }
  return t;
}

// One source row interpolated along x, in the order of the per-pixel formula, so that the two
// passes give its exact values.
void HorizontalRow(const Raster& r, int j, const RowTaps& t, std::vector<double>& out) {
  const uint8_t* row = r.At(0, j);
  for (size_t k = 0; k < out.size(); ++k) out[k] = row[t.at1[k]] * t.f[k] + row[t.at0[k]] * t.g[k];
}

}  // namespace

Raster NewRaster(int w, int h) {
  return Raster{w, h, std::vector<uint8_t>(3 * static_cast<size_t>(w) * static_cast<size_t>(h))};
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
  const RowTaps xs = RowTapsOf(LinearTaps(r.w, w));
  const std::vector<Tap> ys = LinearTaps(r.h, h);
  const size_t n = 3 * static_cast<size_t>(w);
  // Rows j0 and j1 of the current destination row, kept while the next rows use them.
  std::vector<double> a(n), b(n);
  int row_a = -1, row_b = -1;
  uint8_t* o = out.pix.data();
  for (const Tap& ty : ys) {
    if (row_a != ty.i0) {
      if (row_b == ty.i0) {
        std::swap(a, b), std::swap(row_a, row_b);
      } else {
        HorizontalRow(r, ty.i0, xs, a), row_a = ty.i0;
      }
    }
    if (row_b != ty.i1) HorizontalRow(r, ty.i1, xs, b), row_b = ty.i1;
    const double f = ty.f, g = 1 - ty.f;
    for (size_t i = 0; i < n; ++i) o[i] = Clamp8(b[i] * f + g * a[i]);
    o += n;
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
