// The image codecs behind the filters: JPEG through libjpeg-turbo, JBIG2 and CCITT fax through
// our own decoders, each giving the samples an image, a soft mask or a stencil mask reads.
#ifndef TAVRY_PDFRENDER_IMAGE_CODECS_H_
#define TAVRY_PDFRENDER_IMAGE_CODECS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdfrender/image/jbig2_globals.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

// ErrNotSupportedYet wrapped as "image: not supported yet: <what>".
base::Error NotSupported(std::string_view what);
// ErrNotDrawn wrapped as "image: not drawn: <what>": data that gave no picture at all.
base::Error NotDrawn(std::string_view what);
// "image: drawn in part: <what>", the note of a picture that damaged data cut short.
std::string DrawnInPart(std::string_view what);
// Why `have` bytes of samples fall short of the `need` the image's size asks for: the error of
// the filter that stopped (unless it is the codec that ends the chain), else "data ends early";
// empty when nothing is short.
std::string ShortSamples(size_t have, size_t need, const std::optional<base::Error>& stopped);

struct JpegSamples {
  std::vector<uint8_t> pix;  // w × h × components, row after row
  int components = 0;        // 1 grey, 3 RGB, 4 CMYK with 0 meaning no ink
  std::string damage;        // "jpeg: <libjpeg's warning>" when data was lost; empty when whole
};

// The JPEG as w × h pixels: a smaller picture repeats its last column and row, a larger one is
// cropped (only the corner kept is decoded). Data libjpeg cannot read is filled in as it does,
// and named in `damage`. Errors ErrNotDrawn wrapped as "image: not drawn: jpeg: %s": libjpeg's
// own failures, a header of more than kMaxPixels pixels or more than four times w × h, and a
// four-component JPEG without Adobe's marker. REQUIRES: 1 ≤ w, h and w × h ≤ kMaxPixels.
base::Result<JpegSamples> DecodeJPEG(std::string_view data, int64_t w, int64_t h);

// The markers of a JPEG file run from its start through a frame and a scan to its end, each
// segment within the data: a cheap check that a picture passed on undecoded is not cut short.
bool JpegIsWhole(std::string_view data);

// Rows of 1-bit pixels from a bitonal codec, 0 = black.
struct BitonalRows {
  std::vector<uint8_t> rows;
  std::string damage;  // why fewer rows or columns than coded were read; empty when whole
};

// The first page of an embedded JBIG2 stream as h rows of ⌈w/8⌉ bytes, white where the page
// does not reach. Globals named by the parameters come through `globals`. Errors ErrNotDrawn
// wrapped as "image: not drawn: jbig2: %s". REQUIRES: as DecodeJPEG.
base::Result<BitonalRows> DecodeJBIG2(const xref::File& file, const Jbig2GlobalsCache& globals,
                                      std::string_view data, const obj::Dict* params, int64_t w,
                                      int64_t h);

// CCITT fax rows under the parameters as they stand (unresolved), at most min(Rows, h) rows;
// possibly fewer, and then, or after codes that did not decode, `damage` is "ccitt: damaged
// data". Error "ccitt: bad size %d×%d" for columns or rows outside 1..65,535.
base::Result<BitonalRows> DecodeCCITT(std::string_view data, const obj::Dict* params, int64_t h);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_CODECS_H_
