// A small PNG reader for the writer's tests and fuzz target: enough of the format to read back
// what the writer makes (8-bit grey, grey and alpha, RGB, RGBA; 1-bit palettes).
#ifndef TAVRY_PDFRENDER_IMAGE_PNG_TEST_UTIL_H_
#define TAVRY_PDFRENDER_IMAGE_PNG_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "pdfrender/image/pixels.h"

namespace tavry::pdfrender::image {

// The picture as RGBA, or nothing when a chunk's CRC, the zlib stream, its Adler-32, a filter
// type or a size is wrong.
std::optional<Pixels> DecodePngForTests(const std::vector<uint8_t>& png);

}  // namespace tavry::pdfrender::image

#endif  // TAVRY_PDFRENDER_IMAGE_PNG_TEST_UTIL_H_
