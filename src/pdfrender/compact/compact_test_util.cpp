/*
 * Makes blobs the way a page would: it writes a tiny PDF with one fax-coded stencil image, opens
 * it, fetches the image's stream and has the image layer defer it. A failure at any of these steps
 * gives an empty string, so tests should check for that before relying on a blob.
 */
#include "pdfrender/compact/compact_test_util.h"

#include <fmt/format.h>

#include <optional>

#include "pdfrender/image/blob.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::compact::testing {

// For the default height of 2, one 0xff byte holds both rows' bits, and the rest is padding.
std::string StencilBlob(int shade, int w, int h) {
  namespace xt = xref::testing;
  // Every row of a two-dimensional fax image that repeats the white row before it is the one
  // bit of "vertical 0"; Decode [1 0] paints the white.
  const std::string rows(static_cast<size_t>((h + 7) / 8), '\xff');
  xt::PdfBuilder b = xt::WithCatalog();
  b.Obj(3, xt::StreamBody(fmt::format("/Width {0} /Height {1} /ImageMask true /Decode [1 0] "
                                      "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns "
                                      "{0} /Rows {1} >>",
                                      w, h),
                          rows));
  const std::string bytes = b.WithTable("/Root 1 0 R");
  auto file = xref::File::Open(bytes);
  if (!file.ok()) return "";
  auto o = (*file)->Get({3, 0});
  if (!o.ok() || o->SharedStream() == nullptr) return "";
  image::Source src;
  src.stream = o->SharedStream();
  src.dict = src.stream->dict;
  // Red rises as green falls: shade 0 gives 0, 1, 0.5 and shade 51 gives 0.2, 0.8, 0.5. No two
  // shades share a colour.
  src.fill = {shade / 255.0, 1 - shade / 255.0, 0.5};
  std::optional<std::string> blob = image::DeferBlob(**file, src);
  return blob ? *blob : "";
}

std::vector<std::string> StencilBlobs(int n, int w, int h) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(StencilBlob(i, w, h));
  return out;
}

}  // namespace tavry::pdfrender::compact::testing
