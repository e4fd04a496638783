// Transparency of images: stencil masks painted in one colour, and the soft masks (with Matte),
// mask streams and colour-key masks an image's dictionary may name. Masks of another size than
// the image are sampled to its size; soft masks too large to hold are averaged down or refused.
#ifndef TAVRY_PDFRENDER_IMAGE_MASKS_H_
#define TAVRY_PDFRENDER_IMAGE_MASKS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "pdfrender/image/image.h"
#include "pdfrender/image/pixels.h"
#include "pdfrender/image/sampler.h"

namespace tavry::pdfrender::image {

// A stencil's painting sample value: 1 under Decode [1 0], else 0.
inline int StencilPaintValue(std::span<const double> ranges) { return ranges[0] == 1 ? 1 : 0; }
// A stencil's paint: the fill colour and alpha in 8 bits.
std::array<uint8_t, 4> StencilPaint(double alpha, const std::array<double, 3>& fill);

// Pixels whose 1-bit sample is the painting value take the stencil's paint; the others stay
// clear.
void Stencil(Pixels* out, std::span<const uint8_t> data, std::span<const double> ranges,
             double alpha, const std::array<double, 3>& fill);

// Applies the image's SMask, else its Mask stream, else its colour-key Mask. Errors: SoftMask's
// (ErrSoftMaskTooLarge among them); a mask stream that cannot be read is skipped. `damage` is
// set to what damaged data lost of the mask ("soft mask: ..." or "mask: ..."), if anything.
std::optional<base::Error> ApplyMasks(const Images& images, Pixels* out, int n, const Source& src,
                                      const Sampler& samples, std::string* damage);

struct SoftMaskValues {
  std::vector<uint8_t> mask;  // mw × mh alpha values
  int64_t mw = 0;
  int64_t mh = 0;
  std::optional<std::array<double, 3>> matte;
  std::string damage;  // what damaged data lost of the mask; empty when whole
};

// The soft mask stream's alpha values. Errors: "image: bad soft mask size", "image: soft mask
// bits %d", ErrSoftMaskTooLarge, ErrNotSupportedYet wrapped for codecs not drawn, and the JPEG
// and JBIG2 decoders'.
base::Result<SoftMaskValues> SoftMask(const Images& images, const obj::Stream& stream);

// Each output pixel the rounded mean of the source pixels it covers (at least one).
std::vector<uint8_t> BoxDownsample(std::span<const uint8_t> mask, int64_t sw, int64_t sh,
                                   int64_t dw, int64_t dh);
// Each output pixel the rounded mean of the 2^e × 2^e block of values it stands for.
std::vector<uint8_t> BoxMask(int64_t w, int64_t h, int e,
                             const std::function<uint32_t(int64_t x, int64_t y)>& value);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_MASKS_H_
