// Deferred image blobs: an image whose codec is costly (JPEG 2000, JBIG2, CCITT fax, or one
// with such a soft mask) copied with everything it refers to, still compressed, into a small
// self-contained PDF file, and decoded from it later, at a reduced resolution where the codec
// allows one.
//
//   if (auto blob = DeferBlob(file, src)) keep(*blob);        // the page holds the bytes
//   base::Result<Result> pic = DecodeBlob(*blob, /*reduce=*/1);
//
// A blob is a complete PDF file (header, objects, cross-reference table, trailer) whose trailer
// names the image with /QuirnaltImage and its paint with /QuirnaltFill [r g b alpha]; stored
// page results depend on that layout. Thread safety: every function may run on many threads at
// once; the source file is only read.
#ifndef TAVRY_PDFRENDER_IMAGE_BLOB_H_
#define TAVRY_PDFRENDER_IMAGE_BLOB_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "pdfrender/image/budget.h"
#include "pdfrender/image/image.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender::image {

// Objects a blob may hold; an image that reaches more is not deferred.
inline constexpr size_t kMaxBlobObjects = 4096;

// The image stream's chain ends in a deferred codec, or its SMask (resolved) is a stream whose
// chain does.
bool Deferrable(const xref::File& file, const obj::Stream& stream);

// The blob of an image XObject; nothing for an inline image, one that is not deferrable, or one
// whose objects exceed kMaxBlobObjects.
std::optional<std::string> DeferBlob(const xref::File& file, const Source& src);

// The blob's picture, decoded at 1/2^reduce where the codec allows, retrying one step lower
// after each failure down to full size. Its pixel buffers count in `budget` when one is given
// (decodes of many blobs at once then hold no more than a document's would), else in a budget
// of its own. Errors: "image: blob: %w" (the blob does not open), "image: blob without an
// image", or the last attempt's.
base::Result<Result> DecodeBlob(std::string_view blob, int64_t reduce,
                                PixelBudget* budget = nullptr);

// The blob opens and its image, or the image's soft mask, is JPEG 2000. False on any failure.
bool BlobReducible(std::string_view blob);

// The shortest decimal that reads back as `v`, never in exponent form, ".0" added when it is
// integral; infinities and NaN as "0".
std::string BlobReal(double v);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_BLOB_H_
