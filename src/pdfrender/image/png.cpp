/*
 * Encodes RGBA pictures and 1-bit stencils as PNG by giving png::Write a header and a callback
 * that fills one row. EncodePNG checks the size, tries a two-colour palette if allowed, and
 * otherwise lets EncodeTrue pick the smallest channel layout. EncodeStencilPNG makes its rows
 * directly from packed samples. Each callback works from the row number and data it only reads, so
 * rows do not depend on one another.
 */
#include "pdfrender/image/png.h"

#include <algorithm>
#include <cstring>

#include "base/panic.h"
#include "pdfrender/image/png_write.h"

namespace tavry::pdfrender::image {
namespace {

// Both start true and a pixel can only disprove them.
struct Kind {
  bool grey = true;
  bool opaque = true;
};

// Stops at the first pixel after which neither answer can change.
Kind Analyse(const Pixels& p) {
  Kind k;
  const uint8_t* px = p.rgba.data();
  for (size_t i = 0, n = p.rgba.size(); i < n && (k.grey || k.opaque); i += 4) {
    if (px[i + 3] != 255) k.opaque = false;
    // Colour under zero alpha does not count against grey, because EncodeTrue writes such pixels
    // as zeros.
    if (px[i + 3] != 0 && (px[i] != px[i + 1] || px[i] != px[i + 2])) k.grey = false;
  }
  return k;
}

// The row callbacks index by width and height alone, so a mismatch would read outside rgba.
void Check(const Pixels& p) {
  if (p.width < 1 || p.height < 1 ||
      p.rgba.size() != size_t{4} * size_t(p.width) * size_t(p.height)) {
    throw base::Panic("png: the picture's size does not match its pixels");
  }
}

std::vector<uint8_t> EncodeTrue(const Pixels& p) {
  Kind k = Analyse(p);
  png::Header h;
  h.width = p.width;
  h.height = p.height;
  // PNG colour types: 0 grey, 4 grey with alpha, 2 RGB, 6 RGBA.
  h.color_type = k.grey ? (k.opaque ? 0 : 4) : (k.opaque ? 2 : 6);
  h.pixel_bytes = k.grey ? (k.opaque ? 1 : 2) : (k.opaque ? 3 : 4);
  h.row_bytes = size_t(p.width) * size_t(h.pixel_bytes);
  const int type = h.color_type;
  return png::Write(h, [&p, type](int y, std::span<uint8_t> row) {
    const uint8_t* in = p.Row(y);
    uint8_t* out = row.data();
    for (int x = 0; x < p.width; ++x, in += 4) {
      // A hidden colour must go: (200, 10, 10, 0) among greys has no grey value and becomes 0, 0.
      const bool clear = in[3] == 0;
      switch (type) {
        case 0:
          *out++ = in[0];
          break;
        case 4:
          *out++ = clear ? 0 : in[0];
          *out++ = in[3];
          break;
        case 2:
          std::memcpy(out, in, 3);
          out += 3;
          break;
        default:
          if (clear) {
            std::memset(out, 0, 4);
          } else {
            std::memcpy(out, in, 4);
          }
          out += 4;
      }
    }
  });
}

std::vector<uint8_t> EncodePaletted(const Paletted& p) {
  png::Header h;
  h.width = p.width;
  h.height = p.height;
  h.color_type = 3;
  h.bit_depth = 1;
  h.row_bytes = (size_t(p.width) + 7) / 8;
  // Filters work on whole bytes, so the distance is 1 even for 1-bit pixels.
  h.pixel_bytes = 1;
  h.palette = p.palette;
  return png::Write(h, [&p](int y, std::span<uint8_t> row) {
    // Bits are only ever set below, so the row has to start at zero.
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* in = p.index.data() + size_t(y) * size_t(p.width);
    for (int x = 0; x < p.width; ++x) {
      if (in[x] != 0) row[size_t(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  });
}

}  // namespace

std::optional<Paletted> ToPaletted(const Pixels& pixels) {
  Paletted out;
  out.width = pixels.width;
  out.height = pixels.height;
  out.index.resize(size_t(pixels.width) * size_t(pixels.height));
  const uint8_t* px = pixels.rgba.data();
  for (size_t i = 0; i < out.index.size(); ++i, px += 4) {
    std::array<uint8_t, 4> c = {px[0], px[1], px[2], px[3]};
    size_t e = 0;
    while (e < out.palette.size() && out.palette[e] != c) ++e;
    if (e == out.palette.size()) {
      // A third colour ends the scan at once. Alpha is compared too, so two invisible pixels with
      // different colours take two entries.
      if (e == 2) return std::nullopt;
      out.palette.push_back(c);
    }
    out.index[i] = static_cast<uint8_t>(e);
  }
  return out;
}

std::vector<uint8_t> EncodeStencilPNG(std::span<const uint8_t> samples, int w, int h,
                                      int paint_value, const std::array<uint8_t, 4>& paint) {
  png::Header hd;
  hd.width = w;
  hd.height = h;
  hd.color_type = 3;
  hd.bit_depth = 1;
  hd.row_bytes = (size_t(w) + 7) / 8;
  hd.pixel_bytes = 1;
  hd.palette = {{0, 0, 0, 0}, paint};
  // Entry 1 is the paint, so when sample 0 paints, the bits are inverted.
  const auto flip = static_cast<uint8_t>(paint_value == 1 ? 0 : 0xFF);
  // The bits of the last byte past the row's end.
  const auto tail = static_cast<uint8_t>(w % 8 == 0 ? 0xFF : 0xFF << (8 - w % 8));
  return png::Write(hd, [&](int y, std::span<uint8_t> row) {
    const size_t at = size_t(y) * row.size();
    // Data may end inside a row: with 5 bytes and 2-byte rows, row 2 starts at byte 4 and has 1.
    const size_t have = at < samples.size() ? std::min(row.size(), samples.size() - at) : 0;
    if (have > 0) std::copy_n(samples.data() + at, have, row.data());
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(have), row.end(), 0);
    // Comes after the zero fill, so missing samples count as 0 and are painted when paint_value is
    // 0.
    for (uint8_t& b : row) b ^= flip;
    // Must follow the flip, which also sets the padding bits; at w = 10 the mask 0xC0 keeps two
    // bits.
    row.back() &= tail;
  });
}

std::vector<uint8_t> EncodePNG(const Pixels& pixels, bool palette_allowed) {
  Check(pixels);
  if (palette_allowed) {
    if (std::optional<Paletted> p = ToPaletted(pixels)) return EncodePaletted(*p);
  }
  return EncodeTrue(pixels);
}

}  // namespace tavry::pdfrender::image
