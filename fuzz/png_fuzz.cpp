// Random pictures through the PNG writer: every file must read back to the picture exactly (clear
// pixels losing their colour outside a palette), whatever colour type it chose.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pdfrender/image/png.h"
#include "pdfrender/image/png_test_util.h"

using tavry::pdfrender::image::Pixels;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The first byte picks the width, the second how few colours the picture draws from (so that
  // the grey, opaque and two-colour forms all occur), the rest are the pixels.
  const int w = data[0] % 64 + 1;
  const int palette = data[1] % 4;
  const bool allow = data[1] & 4;
  data += 2, size -= 2;
  const size_t pixels = std::min<size_t>(size, 1 << 16);
  const int h = static_cast<int>((pixels + size_t(w) - 1) / size_t(w));
  Pixels p(w, h);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    uint8_t v = data[i % size];
    uint8_t* px = &p.rgba[4 * i];
    switch (palette) {
      case 0:
        px[0] = px[1] = px[2] = v, px[3] = 255;
        break;  // opaque grey
      case 1:
        px[0] = px[1] = px[2] = v & 0x80, px[3] = v & 1 ? 255 : 0;
        break;  // two colours
      case 2:
        px[0] = v, px[1] = uint8_t(v * 3), px[2] = uint8_t(v * 7), px[3] = 255;
        break;
      default:
        px[0] = v, px[1] = uint8_t(v ^ 0x55), px[2] = uint8_t(v + 1), px[3] = uint8_t(v * 5);
    }
  }
  std::vector<uint8_t> png = tavry::pdfrender::image::EncodePNG(p, allow);
  std::optional<Pixels> back = tavry::pdfrender::image::DecodePngForTests(png);
  if (!back || back->width != w || back->height != h) std::abort();
  const bool paletted = png[25] == 3;
  for (size_t i = 0; i < p.rgba.size(); i += 4) {
    const bool clear = p.rgba[i + 3] == 0 && !paletted;
    for (int c = 0; c < 4; ++c) {
      if (back->rgba[i + c] != (clear ? 0 : p.rgba[i + c])) std::abort();
    }
  }
  return 0;
}
