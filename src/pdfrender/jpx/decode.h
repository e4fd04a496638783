// The decoder's doors. OpenJ2K reads a bare codestream's main header into a J2k ready for its
// tiles; it runs under the guard, so a fault inside becomes an error and never escapes.
//
//   auto j2k = jpx::OpenJ2K(bytes, jpx::Limits{});
//   if (!j2k.ok() && base::Is(j2k.error(), jpx::ErrCorrupt)) ...
//
// Errors: input over Limits::max_data gives ErrUnsupported alone; codestream faults wrap
// ErrCorrupt; limits wrap ErrUnsupported; a fault "jpx: unsupported: internal error: ...".
// Thread safety: re-entrant; each call owns what it makes.
#ifndef TAVRY_PDFRENDER_JPX_DECODE_H_
#define TAVRY_PDFRENDER_JPX_DECODE_H_

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "pdfrender/jpx/image.h"
#include "pdfrender/jpx/j2k.h"
#include "pdfrender/jpx/jp2.h"

namespace tavry::pdfrender::jpx {

base::Result<std::unique_ptr<J2k>> OpenJ2K(std::span<const uint8_t> data, const Limits& limits);

// A JP2 file read up to its codestream's tiles: the boxes, and the main header whose image
// carries the file's colour space and ICC profile. The colour boxes are applied after decoding
// (ApplyColorBoxes), unless the caller's colour space replaces them.
struct Jp2Header {
  std::unique_ptr<J2k> j2k;
  Jp2 jp2;
};

// Errors as OpenJ2K's; a file without a header box gives "JP2H box missing. Required".
base::Result<Jp2Header> OpenJP2(std::span<const uint8_t> data, const Limits& limits);

// A bare codestream decoded: every tile at the reduction of `limits`.
base::Result<Image> DecodeJ2K(std::span<const uint8_t> data, const Limits& limits);

// A JP2 file decoded, its palette, component mapping and channel definitions applied unless
// `skip_color_boxes` (a PDF Indexed space reads the raw indices).
base::Result<Image> DecodeJP2(std::span<const uint8_t> data, bool skip_color_boxes,
                              const Limits& limits);

// The header image, default tile, and tiles of `j2k` after the main header; the codestream
// `stream` is left at the first SOT's segment.
base::Result<void> ReadHeader(J2k& j2k, Stream& stream);

}  // namespace tavry::pdfrender::jpx

#endif  // TAVRY_PDFRENDER_JPX_DECODE_H_
