/*
 * Writes segment streams byte by byte in big-endian order, so that tests can state headers and
 * page fields directly. GenericRegionData encodes a bitmap such as Pattern's, and SegmentBytes
 * wraps that or any other data in a header.
 */
#include "pdfrender/jbig2/segment/segment_test_util.h"

#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/generic/generic_test_util.h"

namespace tavry::jbig2::segment {

void Put32(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
}

Bytes SegmentBytes(uint32_t number, uint8_t type, const std::vector<uint32_t>& refs, uint8_t page,
                   const Bytes& data, int64_t length) {
  Bytes b;
  Put32(&b, number);
  b.push_back(type);
  // The count sits in the top three bits, so one reference gives 0x20; the retention flags below
  // stay 0.
  b.push_back(static_cast<uint8_t>(refs.size() << 5));
  for (uint32_t r : refs) {
    // The width depends on this segment's own number, not on the numbers it refers to.
    if (number <= 256) {
      b.push_back(static_cast<uint8_t>(r));
    } else if (number <= 65536) {
      b.push_back(static_cast<uint8_t>(r >> 8));
      b.push_back(static_cast<uint8_t>(r));
    } else {
      Put32(&b, r);
    }
  }
  b.push_back(page);
  // An explicit length may disagree with the data, which lets tests declare sizes they do not
  // supply.
  Put32(&b, length < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(length));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes PageInfoData(uint32_t w, uint32_t h, bool default_pixel, uint16_t striping) {
  Bytes b;
  Put32(&b, w);
  Put32(&b, h);
  Put32(&b, 0);
  Put32(&b, 0);
  b.push_back(default_pixel ? 0x04 : 0x00);
  b.push_back(static_cast<uint8_t>(striping >> 8));
  b.push_back(static_cast<uint8_t>(striping));
  return b;
}

Bytes GenericRegionData(const page::Image& img, uint32_t x, uint32_t y, uint8_t flags) {
  Bytes b;
  Put32(&b, static_cast<uint32_t>(img.Width()));
  Put32(&b, static_cast<uint32_t>(img.Height()));
  Put32(&b, x);
  Put32(&b, y);
  b.push_back(flags);
  b.push_back(0x00);  // arithmetic, template 0
  for (int8_t a : generic::kNominalTemplate0At) b.push_back(static_cast<uint8_t>(a));
  generic::Proc proc;
  proc.GBW = static_cast<uint32_t>(img.Width());
  proc.GBH = static_cast<uint32_t>(img.Height());
  // Must equal the offsets written above, or the decoder would use other contexts than the
  // encoder.
  proc.GBAT = generic::kNominalTemplate0At;
  Bytes coded = generic::EncodeGenericRegion(img, proc);
  b.insert(b.end(), coded.begin(), coded.end());
  return b;
}

std::unique_ptr<page::Image> Pattern(int32_t w, int32_t h) {
  std::unique_ptr<page::Image> img = page::Image::New(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) img->SetPixel(x, y, (x * 7 + y * 3) % 5 == 0);
  }
  return img;
}

}  // namespace tavry::jbig2::segment
