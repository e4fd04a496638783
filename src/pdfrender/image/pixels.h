// The picture every decoder fills and the PNG writer encodes: width × height pixels of red,
// green, blue and alpha, 8 bits each, not premultiplied, rows of 4 × width bytes, all zero (clear)
// when made.
#ifndef TAVRY_PDFRENDER_IMAGE_PIXELS_H_
#define TAVRY_PDFRENDER_IMAGE_PIXELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavry::pdfrender::image {

struct Pixels {
  Pixels() = default;
  // REQUIRES: width, height ≥ 0, and the product small enough to allocate.
  Pixels(int w, int h) : width(w), height(h), rgba(size_t{4} * size_t(w) * size_t(h)) {}

  uint8_t* Row(int y) { return rgba.data() + size_t{4} * size_t(width) * size_t(y); }
  const uint8_t* Row(int y) const { return rgba.data() + size_t{4} * size_t(width) * size_t(y); }

  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_PIXELS_H_
