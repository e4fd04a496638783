/*
 * Decodes a PNG to RGBA with libpng's simplified interface, which parses the header first and
 * leaves the pixel limit to be checked before memory is allocated.
 */
#include <png.h>

#include "thumb/picture.h"
#include "thumb/thumb.h"

namespace tavry::thumb {

base::Result<Rgba> DecodePng(std::string_view b) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) {
    return base::Error::New(std::string("png: ") + image.message);
  }
  if (int64_t{image.width} * image.height > kMaxPixels) {
    png_image_free(&image);
    return ErrTooLarge;
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng converts other pixel layouts to
  // this one.
  image.format = PNG_FORMAT_RGBA;
  Rgba out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string msg = image.message;
    png_image_free(&image);
    return base::Error::New("png: " + msg);
  }
  return out;
}

}  // namespace tavry::thumb
