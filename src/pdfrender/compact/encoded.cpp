/*
 * Turns one page image into its media type and raw bytes. An image with a blob view is decoded
 * from the blob; one without is taken apart as a base64 data URI. Both ways run under the guard.
 */
#include "base/crypto.h"
#include "pdfrender/compact/compact.h"
#include "pdfrender/guard/guard.h"
#include "pdfrender/image/blob.h"

namespace tavry::pdfrender::compact {

namespace {

using Encoding = std::pair<std::string, std::string>;

// For "data:image/png;base64,AAAA" the media type is "image/png" and the data three zero bytes.
// The type is whatever stands before the first ";base64,", parameters included.
base::Result<Encoding> FromDataURI(std::string_view ref) {
  constexpr std::string_view kData = "data:";
  constexpr std::string_view kBase64 = ";base64,";
  if (ref.substr(0, kData.size()) != kData) {
    return base::Error::New("quirnalt: page image is not a data URI");
  }
  ref.remove_prefix(kData.size());
  const size_t cut = ref.find(kBase64);
  if (cut == std::string_view::npos) return base::Error::New("quirnalt: page image is not base64");
  std::optional<std::vector<uint8_t>> bytes = base::FromBase64(ref.substr(cut + kBase64.size()));
  if (!bytes) {
    return base::Error::Wrap("quirnalt: page image: ", base::Error::New("illegal base64 data"));
  }
  return Encoding(std::string(ref.substr(0, cut)), std::string(bytes->begin(), bytes->end()));
}

}  // namespace

base::Result<Encoding> PageImage::Encoded() const {
  return guard::Recover<Encoding>("quirnalt: page image", [&]() -> base::Result<Encoding> {
    // A missing reference is treated as an empty one and ends in the "not a data URI" error.
    if (!blob) return FromDataURI(ref ? std::string_view(*ref) : std::string_view());
    // The blob takes precedence over `ref`, which then holds only the placeholder text.
    TAVRY_ASSIGN_OR_RETURN(image::Result pic, image::DecodeBlob(*blob, 0));
    return Encoding(std::move(pic.mime), std::string(pic.data.begin(), pic.data.end()));
  });
}

}  // namespace tavry::pdfrender::compact
