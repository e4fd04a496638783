// Builds segment streams for tests: headers in the sequential layout, page information and
// generic regions with data from the test encoder.
#ifndef TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_TEST_UTIL_H_
#define TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_TEST_UTIL_H_

#include <cstdint>
#include <vector>

#include "pdfrender/jbig2/page/image.h"

namespace tavry::jbig2::segment {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, uint32_t v);

// One segment: header (short-form referred-to count, 1-byte page association) and data. The
// data length is data.size() unless `length` is given.
Bytes SegmentBytes(uint32_t number, uint8_t type, const std::vector<uint32_t>& refs, uint8_t page,
                   const Bytes& data, int64_t length = -1);

// Page information data.
Bytes PageInfoData(uint32_t w, uint32_t h, bool default_pixel = false, uint16_t striping = 0);

// Generic region data (template 0, nominal AT) coding `img` at (x, y) with region flags `flags`.
Bytes GenericRegionData(const page::Image& img, uint32_t x, uint32_t y, uint8_t flags);

// A w × h bitmap of a fixed pattern.
std::unique_ptr<page::Image> Pattern(int32_t w, int32_t h);

}  // namespace tavry::jbig2::segment

#endif  // TAVRY_PDFRENDER_JBIG2_SEGMENT_SEGMENT_TEST_UTIL_H_
