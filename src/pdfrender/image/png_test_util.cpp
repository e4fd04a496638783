/*
 * Decodes a PNG held in memory to RGBA in two passes. The first walks the chunks, checks their
 * CRCs and collects the bodies it needs; the second inflates the joined IDAT data, undoes each
 * row's filter against the row before it and widens the result to four channels.
 */
#include "pdfrender/image/png_test_util.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <string>

namespace tavry::pdfrender::image {
namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Picks whichever of a, b and c lies nearest a + b - c, ties going to a, then b. With a = 10, b =
// 20 and c = 15 the estimate is 15, so c is returned.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

std::optional<Pixels> DecodePngForTests(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> ihdr, plte, trns, idat;
  for (size_t at = 8; at + 12 <= png.size();) {
    uint32_t len = Get32(&png[at]);
    if (len > png.size() - at - 12) return std::nullopt;
    std::string type(png.begin() + at + 4, png.begin() + at + 8);
    const uint8_t* data = &png[at + 8];
    if (crc32(0, &png[at + 4], len + 4) != Get32(data + len)) return std::nullopt;
    std::vector<uint8_t> body(data, data + len);
    if (type == "IHDR") ihdr = body;
    if (type == "PLTE") plte = body;
    if (type == "tRNS") trns = body;
    if (type == "IDAT") idat.insert(idat.end(), body.begin(), body.end());
    at += 12 + len;
  }
  if (ihdr.size() != 13) return std::nullopt;
  const int w = int(Get32(&ihdr[0])), h = int(Get32(&ihdr[4])), depth = ihdr[8], type = ihdr[9];
  const int channels = std::array{1, 0, 3, 1, 2, 0, 4}.at(size_t(type));
  const size_t row = depth == 1 ? size_t(w + 7) / 8 : size_t(w) * size_t(channels);
  std::vector<uint8_t> raw(size_t(h) * (row + 1));
  uLongf size = raw.size();
  // The buffer has exactly the picture's filtered size, so a longer stream fails in uncompress and
  // a shorter one fails the size test.
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) {
    return std::nullopt;
  }
  const size_t p = depth == 1 ? 1 : size_t(channels);
  std::vector<uint8_t> prev(row), cur(row);
  Pixels out(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = &raw[size_t(y) * (row + 1)];
    for (size_t i = 0; i < row; ++i) {
      // Neighbours left of the row read as 0, as does everything above row 0, since prev starts
      // out zeroed.
      int a = i >= p ? cur[i - p] : 0, b = prev[i], c = i >= p ? prev[i - p] : 0;
      int pred = std::array{0, a, b, (a + b) / 2, Paeth(a, b, c)}.at(in[0]);
      cur[i] = uint8_t(in[1 + i] + pred);
    }
    uint8_t* px = out.Row(y);
    for (int x = 0; x < w; ++x, px += 4) {
      if (type == 3) {
        // The leftmost pixel sits in the top bit: x = 9 reads byte 1 shifted right by 6.
        size_t e = (cur[size_t(x) / 8] >> (7 - x % 8)) & 1;
        if (3 * e + 2 >= plte.size()) return std::nullopt;
        px[0] = plte[3 * e], px[1] = plte[3 * e + 1], px[2] = plte[3 * e + 2];
        px[3] = e < trns.size() ? trns[e] : 255;
        continue;
      }
      const uint8_t* s = &cur[size_t(x) * size_t(channels)];
      const bool grey = type == 0 || type == 4;
      px[0] = s[0], px[1] = grey ? s[0] : s[1], px[2] = grey ? s[0] : s[2];
      px[3] = type == 4 ? s[1] : type == 6 ? s[3] : 255;
    }
    std::swap(prev, cur);
  }
  return out;
}

}  // namespace tavry::pdfrender::image
