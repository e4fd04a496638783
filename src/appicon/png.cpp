// libpng's simplified writer: an 8-bit RGBA picture to a PNG in memory with its default settings.
#include <png.h>

#include "appicon/appicon.h"
#include "base/panic.h"

namespace tavry::appicon {

std::vector<uint8_t> PNG(const Options& options) {
  Picture picture = Render(options);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.size);
  image.height = static_cast<png_uint_32>(picture.size);
  image.format = PNG_FORMAT_RGBA;
  // One pass into a buffer of the largest size the picture can take, rather than a first pass
  // that compresses only to learn the size.
  png_alloc_size_t bytes = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<uint8_t> out(bytes);
  if (png_image_write_to_memory(&image, out.data(), &bytes, 0, picture.rgba.data(),
                                picture.size * 4, nullptr) == 0) {
    throw base::Panic(std::string("appicon: PNG encoder: ") + image.message);
  }
  out.resize(bytes);
  return out;
}

}  // namespace tavry::appicon
