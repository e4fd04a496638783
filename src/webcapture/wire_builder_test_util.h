// Wire documents for tests and benchmarks: real PNG strips drawn with libpng, and the JSON text of
// a capture as the extension would send it.
//
//   Capture c{.url = "https://example.com/", .width = 1280,
//             .strips = {{PngStrip(64, 50, 0x40), 1000}}};
//   std::string body = WireText(c);   // Decode(body) gives c back
#ifndef TAVRY_WEBCAPTURE_WIRE_BUILDER_TEST_UTIL_H_
#define TAVRY_WEBCAPTURE_WIRE_BUILDER_TEST_UTIL_H_

#include <cstdint>
#include <string>

#include "webcapture/capture.h"

namespace tavry::webcapture::testing {

// A grey PNG of that many pixels, each row a little lighter than the one above, so that strips of
// one size still differ by `shade`.
std::string PngStrip(uint32_t width, uint32_t height, uint8_t shade);

// A PNG of about `bytes` bytes: PngStrip's header and pixels with a comment chunk filling the
// rest, so that a test can reach a size limit exactly without drawing megapixels.
std::string PngOfSize(size_t bytes);

// The wire text of `c` at version `v`; boxes are narrowed to float32.
std::string WireText(const Capture& c, int64_t v = 1);

}  // namespace tavry::webcapture::testing

#endif  // TAVRY_WEBCAPTURE_WIRE_BUILDER_TEST_UTIL_H_
