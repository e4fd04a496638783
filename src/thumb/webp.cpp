/*
 * Decodes WebP bytes into RGBA pixels, checking the size given in the header before any pixel
 * memory is allocated.
 */
#include <webp/decode.h>

#include <cstring>

#include "thumb/picture.h"
#include "thumb/thumb.h"

namespace tavry::thumb {

base::Result<Rgba> DecodeWebp(std::string_view b) {
  const auto* data = reinterpret_cast<const uint8_t*>(b.data());
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(data, b.size(), &f) != VP8_STATUS_OK) {
    return base::Error::New("webp: invalid format");
  }
  // The canvas is what the decoder allocates, whatever the frame inside says.
  if (f.width <= 0 || f.height <= 0) return base::Error::New("webp: invalid format");
  // Widened to 64 bits before multiplying, since the product of two ints may not fit an int.
  if (int64_t{f.width} * f.height > kMaxPixels) return ErrTooLarge;
  Rgba out;
  out.width = f.width;
  out.height = f.height;
  // Rows follow each other without padding: 3 by 2 pixels take 24 bytes, in rows of 12.
  out.pixels.resize(size_t{4} * f.width * f.height);
  if (!WebPDecodeRGBAInto(data, b.size(), out.pixels.data(), out.pixels.size(), 4 * f.width)) {
    return base::Error::New("webp: cannot decode the picture");
  }
  return out;
}

}  // namespace tavry::thumb
