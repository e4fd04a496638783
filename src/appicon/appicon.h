// The application icon drawn at run time from a face's colours: a rounded tile with a gradient
// and a sheen, the quill mark with its glow and drop shadow, and optionally a red badge dot, as
// an 8-bit RGBA picture or PNG bytes.
//
//   theme::IconPalette colours = theme::IconFor(/*dark=*/true, /*grey=*/false, 260);
//   std::vector<uint8_t> png = appicon::PNG({.size = 64, .colors = colours, .badge = true});
//
// Thread safety: every function may run on many threads at once; nothing is cached between calls
// apart from the mark, parsed once.
#ifndef TAVRY_APPICON_APPICON_H_
#define TAVRY_APPICON_APPICON_H_

#include <cstdint>
#include <vector>

#include "theme/palette.h"

namespace tavry::appicon {

// The largest side drawn. Callers draw at most 512; the bound keeps a mistaken size from asking
// for gigabytes of working picture.
inline constexpr int64_t kMaxSize = 4096;

struct Options {
  int64_t size = 0;   // width and height in pixels
  int64_t shape = 0;  // 0, a rounded tile filling the picture; the only shape there is
  theme::IconPalette colors;
  double mark_scale = 0;  // the mark's width over the tile's side; 0 or less means 0.7
  bool badge = false;     // the red dot in the bottom-right corner
  double fade = 0;        // how far the mark is dimmed: clamped to 0..1 (NaN counts as 0)
};

// Non-premultiplied red, green, blue and alpha, row by row from the top.
struct Picture {
  int size = 0;
  std::vector<uint8_t> rgba;  // 4 × size × size bytes
};

// The icon. Never fails. REQUIRES: 1 ≤ size ≤ kMaxSize (Panic otherwise).
Picture Render(const Options& options);

// Render's picture as a PNG file, lossless, 8 bits per channel. REQUIRES as Render.
std::vector<uint8_t> PNG(const Options& options);

}  // namespace tavry::appicon

#endif  // TAVRY_APPICON_APPICON_H_
