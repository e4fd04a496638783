// JPEG 2000 images of PDF (JPXDecode): a JP2 file or bare codestream decoded at the reduction the
// caller asks for (or a lower one when the codestream is far larger than its dictionary), sYCC
// brought to RGB, the decoder's channels reconciled with the dictionary's colour space, and every
// channel brought to 8 bits.
//
//   auto s = DecodeJPX(file, dict, bytes, space, bpc, w >> reduce, h >> reduce, reduce);
//
// Errors: "image: jpx: ..." for what the samples cannot be read as, ErrNotSupportedYet wrapped
// for the decoder's limits and unsupported features, ErrNotDrawn wrapped for damaged data.
// Thread safety: re-entrant; each call owns what it makes.
#ifndef TAVRY_PDFRENDER_IMAGE_JPX_H_
#define TAVRY_PDFRENDER_IMAGE_JPX_H_

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "pdfrender/color/space.h"
#include "pdfrender/image/budget.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

struct JpxSamples {
  std::vector<uint8_t> comps;  // width × height pixels of n interleaved 8-bit samples
  int n = 0;
  color::SpacePtr cs;          // the space the samples are read in
  bool rgb = false;            // red, green, blue taken from the decoder's channels
  std::vector<uint8_t> alpha;  // one byte a pixel; empty unless SMaskInData 1 over an alpha channel
};

// `width` and `height` are the dictionary's size shifted right by `reduce`; `space` may be null,
// `bpc` is 0 when the dictionary has none. The decoder's buffers are taken from `budget` while it
// runs, when one is given.
base::Result<JpxSamples> DecodeJPX(const xref::File& file, const obj::Dict* dict,
                                   std::span<const uint8_t> data, const color::SpacePtr& space,
                                   int64_t bpc, int64_t width, int64_t height, int64_t reduce,
                                   PixelBudget* budget = nullptr);

// The colour fixes before channels are taken: sub-sampled three-component images are sYCC, one
// or two components gray, sYCC converted to RGB, an ICC profile dropped.
void StartDecodeFixups(jpx::Image& image);

// One sYCC sample as RGB, each clamped to 0..upb.
void SyccToRGB(int32_t offset, int32_t upb, int32_t y, int32_t cb, int32_t cr, int32_t* r,
               int32_t* g, int32_t* b);

// A sample of `prec` bits (signed when `sgnd`) as 8 bits, rounded by the first dropped bit.
uint8_t SampleToByte(int32_t s, uint32_t prec, bool sgnd);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_JPX_H_
