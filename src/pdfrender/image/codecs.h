// The image codecs behind the filters: JPEG through libjpeg-turbo, JBIG2 and CCITT fax through
// our own decoders, each giving the samples an image, a soft mask or a stencil mask reads.
#ifndef TAVRY_PDFRENDER_IMAGE_CODECS_H_
#define TAVRY_PDFRENDER_IMAGE_CODECS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdfrender/image/jbig2_globals.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

// ErrNotSupportedYet wrapped as "image: not supported yet: <what>".
base::Error NotSupported(std::string_view what);

struct JpegSamples {
  std::vector<uint8_t> pix;  // w × h × components, row after row
  int components = 0;        // 1 grey, 3 RGB, 4 CMYK with 0 meaning no ink
};

// The JPEG as w × h pixels: a smaller picture repeats its last column and row, a larger one is
// cropped (only the corner kept is decoded). Errors "image: jpeg: %w": libjpeg's own failures, a
// header of more than kMaxPixels pixels or more than four times w × h, and a four-component JPEG
// without Adobe's marker. REQUIRES: 1 ≤ w, h and w × h ≤ kMaxPixels.
base::Result<JpegSamples> DecodeJPEG(std::string_view data, int64_t w, int64_t h);

// The first page of an embedded JBIG2 stream as h rows of ⌈w/8⌉ bytes, 0 = black, white where
// the page does not reach. Globals named by the parameters come through `globals`. Errors
// "image: jbig2: %w". REQUIRES: as DecodeJPEG.
base::Result<std::vector<uint8_t>> DecodeJBIG2(const xref::File& file,
                                               const Jbig2GlobalsCache& globals,
                                               std::string_view data, const obj::Dict* params,
                                               int64_t w, int64_t h);

// CCITT fax rows under the parameters as they stand (unresolved), at most min(Rows, h) rows;
// possibly fewer. Error "ccitt: bad size %d×%d" for columns or rows outside 1..65,535.
base::Result<std::vector<uint8_t>> DecodeCCITT(std::string_view data, const obj::Dict* params,
                                               int64_t h);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_CODECS_H_
