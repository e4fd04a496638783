// What the triangle and patch painters share: the image, the colour table, and the budget of one
// Mesh call.
#ifndef TAVRY_PDFRENDER_RASTER_PAINTER_H_
#define TAVRY_PDFRENDER_RASTER_PAINTER_H_

#include <algorithm>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "pdfrender/raster/raster.h"

namespace tavry::pdfrender::raster {

// A value scaled to a byte: truncated toward zero, then clamped to 0..255 (NaN as 0).
inline int TruncByte(float v) {
#if defined(__SSE2__)
  // The span loops call this three times a pixel: SSE's max gives its second operand for a NaN,
  // so the clamp needs no branch.
  __m128 x = _mm_max_ss(_mm_set_ss(v), _mm_setzero_ps());
  return _mm_cvttss_si32(_mm_min_ss(x, _mm_set_ss(255.0f)));
#else
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<int>(v);
#endif
}

struct Painter {
  Image img;
  std::optional<shading::ColorTable> table;
  int64_t pixels_left = kPixelBudget;
  int64_t subpatches_left = kSubPatchBudget;
  bool reached = false;
  const base::Context* ctx = nullptr;
  bool cancelled = false;
  int64_t polls = 0;

  // Whether painting is to stop because the context is done; looks at it once per `every`
  // calls (the first call included).
  bool Cancelled(int every = 1) {
    if (!cancelled && polls++ % every == 0 && ctx->Done()) cancelled = true;
    return cancelled;
  }

  // Takes `n` pixels from the budget; false, and nothing taken, when it cannot cover them.
  bool Spend(int64_t n) {
    if (n > pixels_left) {
      reached = true;
      pixels_left = 0;
      return false;
    }
    pixels_left -= n;
    return true;
  }
  bool Exhausted() const { return pixels_left == 0 && reached; }

  // REQUIRES: 0 ≤ x < width, 0 ≤ y < height.
  void Put(int x, int y, int r, int g, int b) const {
    uint8_t* p = img.pix + size_t(y) * img.stride + 4 * size_t(x);
    p[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
    p[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
    p[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
    p[3] = 255;
  }
};

// Fills one triangle with colours interpolated from its vertices.
void Gouraud(Painter& p, const shading::Vertex (&v)[3]);
void FreeForm(Painter& p, shading::MeshReader& r);
void Lattice(Painter& p, shading::MeshReader& r, int per_row);
void Patches(Painter& p, shading::MeshReader& r, int type);

}  // namespace tavry::pdfrender::raster

#endif  // TAVRY_PDFRENDER_RASTER_PAINTER_H_
