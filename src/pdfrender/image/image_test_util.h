// Documents of images written by hand for the image tests, JPEG files written through
// libjpeg-turbo, and pictures read back.
//
//   ImageDoc doc({{3, StreamBody("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
//                                std::string("\x00\xff", 2))}});
//   base::Result<Result> r = Decode(*doc.file.file, doc.Src(3));
#ifndef TAVRY_PDFRENDER_IMAGE_IMAGE_TEST_UTIL_H_
#define TAVRY_PDFRENDER_IMAGE_IMAGE_TEST_UTIL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdfrender/image/image.h"
#include "pdfrender/image/pixels.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::image::testing {

// A file of a catalog (1), an empty page tree (2) and the given objects.
struct ImageDoc {
  explicit ImageDoc(const std::vector<std::pair<uint32_t, std::string>>& objects);

  // The image XObject numbered `num`.
  Source Src(uint32_t num) const;
  // An inline image: the dictionary as its keys are written between BI and ID, and its data.
  Source Inline(const std::string& keys, std::string data) const;

  std::string bytes;
  xref::testing::Opened file;
};

// The picture of a PNG result as RGBA (null on a failed decode or a JPEG).
std::optional<Pixels> PixelsOf(const base::Result<Result>& r);

// w × h pixels of `components` samples each (1 grey, 3 RGB, 4 CMYK written with Adobe's marker,
// inverted as Adobe does, or as YCCK when `ycck`), at quality 95.
std::string EncodeJpeg(const std::vector<uint8_t>& samples, int w, int h, int components,
                       bool ycck = false);

// A gradient test picture of w × h × components bytes.
std::vector<uint8_t> Gradient(int w, int h, int components);

}  // namespace tavry::pdfrender::image::testing

#endif  // TAVRY_PDFRENDER_IMAGE_IMAGE_TEST_UTIL_H_
