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
#include <string_view>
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

// w × h pixels of `components` samples each (1 grey, 3 RGB, 4 CMYK inks written with Adobe's
// marker, as YCCK when `ycck`), at quality 95.
std::string EncodeJpeg(const std::vector<uint8_t>& samples, int w, int h, int components,
                       bool ycck = false);

// A gradient test picture of w × h × components bytes.
std::vector<uint8_t> Gradient(int w, int h, int components);

// The bytes in LZW (literal codes, the table cleared before it widens) and RunLength form.
std::string LzwEncode(std::string_view data);
std::string RunLengthEncode(std::string_view data);

// A file with one page per image, each image (its XObject dictionary keys and data) drawn at
// one point a pixel, so that a page rendered at 72 dpi shows the image pixel for pixel.
// Objects: 1 catalog, 2 pages, 10 + 3i the image, 11 + 3i the page, 12 + 3i its content; `more`
// holds the images' other objects.
struct PageImage {
  std::string keys;
  std::string data;
  int w = 1, h = 1;
};
std::string PagesOfImages(const std::vector<PageImage>& images,
                          const std::vector<std::pair<uint32_t, std::string>>& more = {});

// A picture an outside tool produced, as RGB (or grey for grey files).
struct ToolPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // w × h × 3
};
// Every image `pdfimages -png` extracts from the file at `path`, in its order (soft masks
// listed after their image); nothing when pdfimages or python3-pil is missing.
std::optional<std::vector<ToolPicture>> PdfImages(const std::string& path);
// The object number of each image `pdfimages -list` shows, in its order (0 for inline images and
// masks without a number of their own), and whether it is a plain image (not a mask).
struct ListedImage {
  uint32_t object = 0;
  bool plain = false;
};
std::vector<ListedImage> PdfImagesList(const std::string& path);
// Page `page` (from 1) drawn by `pdftoppm` at 72 dpi.
std::optional<ToolPicture> PdftoppmPage(const std::string& path, int page);
// Page `page` (from 1) drawn by `mutool draw` at 72 dpi without anti-aliasing.
std::optional<ToolPicture> MutoolPage(const std::string& path, int page);
// A file in the test's temporary folder, removed when this goes.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  operator const std::string&() const { return path_; }  // NOLINT: used as its path

 private:
  std::string path_;
};
// The bytes written to a new file in the test's temporary folder.
TempFile WriteTemp(const std::string& name, std::string_view bytes);
// Every page drawn by `mutool draw` at 72 dpi without anti-aliasing, in page order.
std::optional<std::vector<ToolPicture>> MutoolPages(const std::string& path);
// Lower-case hex of the bytes, for readable failures.
std::string Hex(const std::vector<uint8_t>& bytes);
// The RGB of our picture.
std::vector<uint8_t> RgbOf(const Pixels& p);

}  // namespace tavry::pdfrender::image::testing

#endif  // TAVRY_PDFRENDER_IMAGE_IMAGE_TEST_UTIL_H_
