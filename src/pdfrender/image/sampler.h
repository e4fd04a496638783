// Image samples read out of packed rows (or out of decoded JPEG samples), their decode ranges,
// and the conversion of every pixel to RGB through the image's colour space.
//
//   Sampler s = Sampler::Packed(bytes, /*bpc=*/8, /*ncomp=*/3, width);
//   std::vector<double> ranges = DecodeArray(file, decode_value, space, 3, 8, false);
//   FillPixels(&pixels, space, ranges, s);
//
// Samples past the end of short data read as 0. Thread safety: pure functions over the caller's
// buffers; the spaces they use are safe to share.
#ifndef TAVRY_PDFRENDER_IMAGE_SAMPLER_H_
#define TAVRY_PDFRENDER_IMAGE_SAMPLER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "pdfrender/color/space.h"
#include "pdfrender/image/pixels.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

struct Sampler {
  std::span<const uint8_t> data;  // packed rows, each starting on a byte boundary
  std::span<const uint8_t> pix;   // interleaved 8-bit samples; when set, data is not read
  bool has_pix = false;
  int bpc = 8;    // 1, 2, 4, 8 or 16
  int ncomp = 1;  // components a pixel
  int64_t width = 0;

  static Sampler Packed(std::span<const uint8_t> data, int bpc, int ncomp, int64_t width) {
    Sampler s;
    s.data = data;
    s.bpc = bpc;
    s.ncomp = ncomp;
    s.width = width;
    return s;
  }

  // ⌈ncomp × width × bpc / 8⌉. REQUIRES: width below 2^40.
  uint64_t RowBytes() const { return (uint64_t(ncomp) * uint64_t(width) * uint64_t(bpc) + 7) / 8; }
  // The sample of component c of pixel (x, y); 0 past the end of the data.
  uint32_t Raw(int64_t x, int64_t y, int c) const;
  // The buffer samples are read from.
  std::span<const uint8_t> Buffer() const { return has_pix ? pix : data; }
};

// v in 0..1 as 0..255, rounded half away from zero; NaN gives 0.
uint8_t To8(double v);

// 2n decode numbers (lo, hi for each component): the first 2n entries of `value` (resolved) when
// it is an array of at least that many, else (0, 1) each, or the space's defaults for an image
// that is not a mask.
std::vector<double> DecodeArray(const xref::File& file, const obj::Object& value,
                                const color::Space* space, int n, int bpc, bool mask);

// Fills every pixel's red, green and blue from its samples and sets alpha to 255.
// REQUIRES: `ranges` holds 2 × s.ncomp numbers, s.ncomp = space.N(), and the pixels' width is
// s.width.
void FillPixels(Pixels* out, const color::Space& space, std::span<const double> ranges,
                const Sampler& s);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_SAMPLER_H_
