// The PNG writer: the smallest PNG colour type that holds the pixels exactly (grey, grey and
// alpha, RGB, RGBA, or a 1-bit palette of at most two colours), a filter chosen per row by cost,
// and rows deflated in strips on the shared workers, joined into one zlib stream in one IDAT.
//
//   std::vector<uint8_t> png = image::EncodePNG(pixels, /*palette_allowed=*/true);
//
// The bytes never depend on the number of processors or on timing. Thread safety: every function
// may run on many threads at once.
#ifndef TAVRY_PDFRENDER_IMAGE_PNG_H_
#define TAVRY_PDFRENDER_IMAGE_PNG_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pdfrender/image/pixels.h"

namespace tavry::pdfrender::image {

// Up to two colours, in the order their first pixel appears, and each pixel's entry.
struct Paletted {
  int width = 0;
  int height = 0;
  std::vector<std::array<uint8_t, 4>> palette;  // red, green, blue, alpha
  std::vector<uint8_t> index;                   // width × height entries, 0 or 1
};

// The picture as PNG file bytes. With `palette_allowed`, a picture of at most two distinct
// colours (all four channels compared) becomes a 1-bit paletted PNG.
// REQUIRES: width and height ≥ 1 and below 2^31, rgba of 4 × width × height bytes (Panic
// otherwise).
std::vector<uint8_t> EncodePNG(const Pixels& pixels, bool palette_allowed);

// A 1-bit stencil as a 1-bit paletted PNG of clear (entry 0) and `paint` (entry 1), read row by
// row from its samples and never held as pixels: w × h samples, most significant bit first,
// rows of (w + 7) / 8 bytes, samples past the data 0. Pixels whose sample is `paint_value` are
// painted. REQUIRES: w and h ≥ 1 and below 2^31.
std::vector<uint8_t> EncodeStencilPNG(std::span<const uint8_t> samples, int w, int h,
                                      int paint_value, const std::array<uint8_t, 4>& paint);

// The paletted form, or nothing when the picture holds more than two distinct colours.
std::optional<Paletted> ToPaletted(const Pixels& pixels);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_PNG_H_
