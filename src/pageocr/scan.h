// Reading scanned pages: deciding that a page is a scan (one picture over most of it and hardly
// any text of its own), reading its picture with the text recogniser, and merging what was read
// into the page's text index in page points.
//
//   base::Result<Page> scan = Scan(compact_picture, page_index);
//   base::Result<std::vector<Char>> read = scan->Recognize(model, params);
//   pagerender::Index merged = Merge(page_index, *read);
//
// Thread safety: the functions share nothing; a Page reads the picture bytes it was made from,
// which the caller keeps alive and unchanged meanwhile.
#ifndef TAVRY_PAGEOCR_SCAN_H_
#define TAVRY_PAGEOCR_SCAN_H_

#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "ocr/reader.h"
#include "pagerender/index.h"
#include "pdfrender/compact/compact.h"

namespace tavry::pageocr {

inline const base::Error ErrNotScanned = base::Error::New("pageocr: not a scanned page");

// Text of its own beyond this many visible characters makes a page no scan.
inline constexpr size_t kMaxOwnText = 20;
inline constexpr double kMinCoverage = 0.5;

using Char = pagerender::Char;

// A page judged scanned.
class Page {
 public:
  Page(pagerender::PageBox box, pdfrender::compact::ViewBox view_box,
       pdfrender::compact::PageImage image)
      : box_(box), view_box_(view_box), image_(std::move(image)) {}

  // The recognised characters in page points (y up from the bottom edge), lines separated by a
  // carriage return and a line feed. Errors: "pageocr: %w" when the picture cannot be encoded,
  // "pageocr: decode the scan: %w", the recogniser's.
  base::Result<std::vector<Char>> Recognize(const ocr::Model& model,
                                            const ocr::Params& params) const;

  const pdfrender::compact::PageImage& Image() const { return image_; }

 private:
  pagerender::PageBox box_;
  pdfrender::compact::ViewBox view_box_;
  pdfrender::compact::PageImage image_;
};

// Whether a stored page picture with that text index is a scan: at most kMaxOwnText visible
// characters of its own, and a picture covering at least half of its view box. Errors:
// ErrNotScanned, "pageocr: %w" of a picture whose images cannot be read.
base::Result<Page> Scan(std::string_view picture, const pagerender::Index& index);

// The index's own characters, then (when both have any) a carriage return and a line feed with
// the box of its last character, then the recognised ones.
pagerender::Index Merge(const pagerender::Index& index, const std::vector<Char>& recognised);

// The text of a plain picture, boxes in its pixels with y up from its bottom edge. Errors:
// "pageocr: decode the picture: %w", the recogniser's.
base::Result<pagerender::Index> RecognizeImage(std::string_view picture, const ocr::Model& model,
                                               const ocr::Params& params);

}  // namespace tavry::pageocr

#endif  // TAVRY_PAGEOCR_SCAN_H_
