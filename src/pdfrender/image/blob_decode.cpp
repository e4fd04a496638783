/*
 * Opens a blob as an ordinary PDF file and decodes the image its trailer names, or tells whether a
 * reduced decode is possible. Both functions find the image through the trailer, and decoding then
 * rebuilds a Source from that stream and the stored paint.
 */
#include <optional>

#include "base/error.h"
#include "pdfrender/image/blob.h"

namespace tavry::pdfrender::image {
namespace {

// The blob's own image stream, or null.
std::shared_ptr<obj::Stream> ImageOf(const xref::File& f) {
  return f.Resolve(obj::Get(f.Trailer(), "QuirnaltImage")).SharedStream();
}

}  // namespace

base::Result<Result> DecodeBlob(std::string_view blob, int64_t reduce, PixelBudget* budget) {
  auto opened = xref::File::Open(blob);
  if (!opened.ok()) return base::Error::Wrap("image: blob: ", opened.error());
  const xref::File& f = **opened;
  std::shared_ptr<obj::Stream> image = ImageOf(f);
  if (image == nullptr) return base::Error::New("image: blob without an image");
  Source src;
  src.dict = image->dict;
  src.stream = image;
  auto [fill, is_array] = obj::Get(f.Trailer(), "QuirnaltFill").Array();
  // The paint is taken whole or not at all: without exactly four entries, Source keeps its
  // defaults.
  if (is_array && fill.size() == 4) {
    src.fill = {fill[0].Number().first, fill[1].Number().first, fill[2].Number().first};
    src.alpha = fill[3].Number().first;
  }
  std::optional<Images> held;  // Images neither copies nor moves
  // emplace returns a reference into `held`, which outlives the loop, so every attempt uses the
  // same Images.
  const Images& images = budget != nullptr ? held.emplace(f, *budget) : held.emplace(f);
  for (;;) {
    src.reduce = reduce;
    base::Result<Result> r = images.Decode(src);
    // A reduce of 3 tries 3, 2, 1 and 0, stopping at the first success; zero or less gets one
    // attempt.
    if (r.ok() || reduce <= 0) return r;
    --reduce;
  }
}

bool BlobReducible(std::string_view blob) {
  auto opened = xref::File::Open(blob);
  if (!opened.ok()) return false;
  const xref::File& f = **opened;
  std::shared_ptr<obj::Stream> image = ImageOf(f);
  if (image == nullptr) return false;
  if (LastCodecIs(f, image->dict.get(), "JPXDecode")) return true;
  auto [mask, ok] = f.Resolve(obj::Get(image->dict.get(), "SMask")).Stream();
  return ok && LastCodecIs(f, mask->dict.get(), "JPXDecode");
}

}  // namespace tavry::pdfrender::image
