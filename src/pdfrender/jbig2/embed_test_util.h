// Standalone JBIG2 files in the form PDF files embed them, for the decoder's and the image
// layer's tests.
#ifndef TAVRY_PDFRENDER_JBIG2_EMBED_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_EMBED_TEST_UTIL_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace tavry::jbig2 {

// Splits a sequential standalone file into the embedded form: the page stream, and the segments
// of page 0 as the globals. The end-of-file segment is dropped. Both empty when the file is not
// sequential or a segment's length is unknown.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> Embed(const std::vector<uint8_t>& file);

}  // namespace tavry::jbig2

#endif  // TAVRY_PDFRENDER_JBIG2_EMBED_TEST_UTIL_H_
