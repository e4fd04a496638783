// Deferred image blobs made for the container's tests, fuzz targets and benchmarks.
#ifndef TAVRY_PDFRENDER_COMPACT_COMPACT_TEST_UTIL_H_
#define TAVRY_PDFRENDER_COMPACT_COMPACT_TEST_UTIL_H_

#include <string>
#include <vector>

namespace tavry::pdfrender::compact::testing {

// The blob of a w × h CCITT stencil mask painted all over in a colour that `shade` (0 to 255)
// picks, so that blobs of different shades decode to different pictures. Empty when the image
// layer does not defer it.
std::string StencilBlob(int shade, int w = 8, int h = 2);

// n blobs of shades 0, 1, ... (n at most 256).
std::vector<std::string> StencilBlobs(int n, int w = 8, int h = 2);

}  // namespace tavry::pdfrender::compact::testing

#endif  // TAVRY_PDFRENDER_COMPACT_COMPACT_TEST_UTIL_H_
