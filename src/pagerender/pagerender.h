// The application's side of the PDF renderer: a PDF opened for import, its pages converted into
// what a page element of a document whiteboard stores (a compact page picture and the page's
// characters), captured web pages cut to their content, and stored pictures expanded on paper.
//
//   base::Result<std::unique_ptr<VectorDoc>> doc = OpenVector(std::move(pdf_bytes));
//   (*doc)->InOrder(ctx, 4, [&](int i, Converted c) { place(i, c); return true; });
//   base::Result<std::string> svg = ExpandPicture(stored, 0);   // self-contained, on white
//
// Thread safety: a VectorDoc is read-only after OpenVector; its pages may be converted from
// several threads at once.
#ifndef TAVRY_PAGERENDER_PAGERENDER_H_
#define TAVRY_PAGERENDER_PAGERENDER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "pdfrender/renderer.h"

namespace tavry::pagerender {

inline const base::Error ErrNotCompactPicture =
    base::Error::New("pagerender: not a compact page picture");
// What a page that outlived its time limit is missing.
inline constexpr std::string_view kTookTooLong = "page took too long";

inline constexpr std::string_view kPictureMedia = "application/vnd.tavry.pdfpage";
inline constexpr uint8_t kVectorRung = 1;

// A page's displayed size in points.
struct PageBox {
  double width = 0, height = 0;
  friend bool operator==(const PageBox&, const PageBox&) = default;
};

// Page points, y growing upwards from the page's bottom edge.
struct Rect {
  double left = 0, bottom = 0, right = 0, top = 0;
  double Width() const { return right - left; }
  double Height() const { return top - bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Char {
  int32_t rune = 0;
  Rect box;
};

struct Picture {
  std::string bytes;
  std::string media;
  uint8_t rung = 0;
};

struct VectorPage {
  Picture picture;
  std::vector<Char> chars;  // generated spaces and line breaks included
  bool complete = false;
  std::vector<std::string> missing;
};

// One page as InOrder hands it over: the page, or (with an empty page) its error.
struct Converted {
  VectorPage page;
  std::optional<base::Error> err;
};

// A captured page cut to its content, with its size after the cut.
struct CapturedPage {
  VectorPage page;
  double width = 0, height = 0;
};

class VectorDoc {
 public:
  VectorDoc(const VectorDoc&) = delete;
  VectorDoc& operator=(const VectorDoc&) = delete;

  int NumPages() const { return static_cast<int>(boxes_.size()); }
  // Every page's displayed size and rotation in degrees, one entry a page.
  const std::vector<PageBox>& Boxes() const { return boxes_; }
  const std::vector<int>& Rotations() const { return rotations_; }

  // The information dictionary's "Title", as the renderer's MetaText gives it.
  base::Result<std::string> MetaTitle() const;

  // The page at `index` (from 0), its images converted with every processor. Errors: "pagerender:
  // page %d out of range (%d pages)", "pagerender: convert page %d: %w". A page the renderer
  // could only partly draw, or that outlived the page time limit, is no error: it comes back
  // incomplete, saying what is missing.
  base::Result<VectorPage> Page(const base::Context& ctx, int index) const;
  // Page, for a page of a captured web page: cut to the bottom of its content when it is upright,
  // its characters shifted to keep their distance from the new bottom edge.
  base::Result<CapturedPage> PageCaptured(const base::Context& ctx, int index) const;

  // Converts every page, `workers` at a time (at least 1, at most the page count), and hands the
  // results to `consume` strictly in page order, from the calling thread; `consume` returns false
  // to stop. At most 2 × workers pages are converted ahead of the one handed over. When ctx ends,
  // the page due next comes with the context's error and the sequence stops. Returns when every
  // worker has ended.
  void InOrder(const base::Context& ctx, int workers,
               const std::function<bool(int, Converted)>& consume) const;

  // The longest one page may take to convert; 60 s unless a caller sets it (tests do).
  void SetPageLimit(std::chrono::milliseconds limit) { page_limit_ = limit; }

 private:
  friend base::Result<std::unique_ptr<VectorDoc>> OpenVector(std::string pdf);
  VectorDoc() = default;

  base::Result<pdfrender::Page> Convert(const base::Context& ctx, int index, int workers) const;
  pdfrender::Page TimedOut(int index) const;
  void InOrderSerial(const base::Context& ctx,
                     const std::function<bool(int, Converted)>& consume) const;

  std::string pdf_;  // the renderer reads these bytes in place
  std::unique_ptr<pdfrender::Document> doc_;
  std::vector<PageBox> boxes_;
  std::vector<int> rotations_;
  std::chrono::milliseconds page_limit_{60'000};
};

// Opens a whole PDF, reading every page's size. Errors: "pagerender: open: %w" (the renderer's
// ErrNotPDF and ErrPasswordRequired stay matchable), "pagerender: page %d size: %w".
base::Result<std::unique_ptr<VectorDoc>> OpenVector(std::string pdf);

// The VectorPage of a converted page: its compact container, media type and rung, its characters.
VectorPage PageOf(const pdfrender::Page& page);

// The self-contained SVG of a stored page picture with white paper under the page. Errors:
// ErrNotCompactPicture for anything but a compact page container, ExpandCompact's unchanged.
base::Result<std::string> ExpandPicture(std::string_view picture, int64_t reduce);

// The error of a context that has ended: "context canceled" once stopped, else "context
// deadline exceeded".
base::Error ContextError(const base::Context& ctx);

}  // namespace tavry::pagerender

#endif  // TAVRY_PAGERENDER_PAGERENDER_H_
