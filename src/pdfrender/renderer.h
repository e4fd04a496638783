// The PDF renderer's public face: open a whole PDF file held in memory, read its page sizes and
// information entries, and convert one page at a time into an SVG picture with what could not
// be drawn and the box its content covers.
//
//   base::Result<std::unique_ptr<Document>> doc = pdfrender::OpenBytes(bytes);
//   if (!doc.ok() && doc.error() == pdfrender::ErrPasswordRequired) ask();
//   base::Result<pdfrender::Page> page = (*doc)->Convert(ctx, 0);
//   if (page.ok() && !page->complete) show(page->missing);
//
// Every entry point runs under the guard: an internal failure below (a failed check on damaged
// data, running out of memory) becomes an error that names the operation and wraps ErrInternal,
// and a page whose conversion fails that way still comes back, empty and marked incomplete.
//
// Thread safety: Convert may run for different pages (or the same one) of one Document on many
// threads at once; the caches it shares lock themselves. A Document reads the caller's bytes in
// place: they stay alive and unchanged while it lives.
#ifndef TAVRY_PDFRENDER_RENDERER_H_
#define TAVRY_PDFRENDER_RENDERER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "pdfrender/color/space.h"
#include "pdfrender/compact/compact.h"
#include "pdfrender/font/font.h"
#include "pdfrender/font/synth/synth.h"
#include "pdfrender/guard/guard.h"
#include "pdfrender/image/image.h"
#include "pdfrender/pdf/doc/doc.h"
#include "pdfrender/pdf/xref/xref.h"

namespace tavry::pdfrender {

// Every caught internal failure wraps it.
inline const base::Error& ErrInternal = guard::ErrInternal;
// Returned unwrapped by OpenBytes, so that callers compare against them.
inline const base::Error ErrPasswordRequired =
    base::Error::New("quirnalt: a password is required to open this document");
inline const base::Error ErrNotPDF = base::Error::New("quirnalt: not a PDF document");
inline const base::Error ErrPageIndex = base::Error::New("quirnalt: page index out of range");
// The catalog is out of reach behind a filter the renderer lacks (Brotli, say): compared with
// base::Is, as its text names the filter.
inline const base::Error& ErrUnsupportedFilter = xref::ErrUnsupportedFilter;

struct OpenOptions {
  // The largest decoded size of one stream in bytes; 0 or less: the object layer's 512 MiB.
  int64_t max_stream = 0;
  // Tried as the user password, then as the owner password.
  std::string password;
};

struct ConvertOptions {
  double precision = 0;      // largest rounding error in the SVG, points; 0 or less: 0.001
  bool glyph_paths = false;  // every glyph a path; false sets plainly filled glyphs in page fonts
  double raster_dpi = 0;     // raster regions; 0 or less: 144
  bool defer_images = false;
  int workers = 0;  // tasks for image work within the page; 0 or less: every processor
};

struct Point {
  double x = 0, y = 0;
};
struct Rect {
  double left = 0, bottom = 0, right = 0, top = 0;
};
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return !(w > 0 && h > 0); }
};

struct Char {
  int32_t rune = 0;
  bool generated = false;  // inserted by the character list (a space, a line break)
  Point origin;            // default user space
  Rect box;                // default user space
};

struct Fallback {
  std::string reason;
  Rect region;  // default user space
  int64_t bytes = 0;
};

struct Page {
  int index = 0;
  std::string svg;
  bool complete = false;  // nothing was left undrawn
  std::vector<std::string> missing;
  std::vector<std::string> warnings;
  std::vector<Char> chars;
  std::vector<Fallback> fallbacks;
  std::vector<std::string> images;  // deferred image blobs; placeholder n is entry n
  Box content_box;                  // picture coordinates; all zero when nothing is painted

  // The SVG and the deferred blobs in one compact container (compact/compact.h).
  std::string Compact() const { return compact::Compact(svg, images); }
};

// The compact page container's readers.
using compact::CompactImages;
using compact::CompactReducible;
using compact::ErrNotCompact;
using compact::Expand;
using compact::ExpandCompact;
using compact::ExpandOptions;
using compact::PageImage;

struct PageGeometry {
  double width = 0, height = 0;  // displayed: the crop box, turned by the rotation
  int rotation = 0;              // 0, 90, 180 or 270
  double user_unit = 1;
};

class Document {
 public:
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Walks the rest of the page tree on the first call; OpenBytes reads only the first page.
  int NumPages() const { return static_cast<int>(doc_->PageCount()); }
  // ErrPageIndex for an index outside 0 to NumPages() - 1. Walks the page tree only as far as
  // the page.
  base::Result<PageGeometry> PageInfo(int index) const;
  // One text entry of the document information dictionary as UTF-8 ("" when the file has no
  // such entry or it is not a string); errors only from the guard ("quirnalt: meta text").
  base::Result<std::string> MetaText(std::string_view key) const;
  // Converts one page. Errors: ErrPageIndex, and the interpreter's cancellation error when ctx
  // was done. Like PageInfo, it walks the page tree only as far as the page. An internal failure
  // gives an empty page whose one missing text says what failed.
  base::Result<Page> Convert(const base::Context& ctx, int index,
                             const ConvertOptions& opt = {}) const;
  // What the object layer repaired or found damaged while reading.
  std::vector<std::string> Diagnostics() const { return file_->Diagnostics(); }

 private:
  friend base::Result<std::unique_ptr<Document>> OpenBytes(std::string_view data,
                                                           const OpenOptions& opt);
  Document(std::unique_ptr<xref::File> file, std::unique_ptr<doc::Doc> doc);

  friend class DocumentTestPeer;

  // Runs convert (giving Result<Page>) under the guard of page `index`; a caught internal
  // failure gives the failed page.
  template <typename Fn>
  base::Result<Page> Guarded(int index, const ConvertOptions& opt, Fn&& convert) const {
    base::Result<Page> page =
        guard::Recover<Page>("page " + std::to_string(index), std::forward<Fn>(convert));
    if (!page.ok() && base::Is(page.error(), ErrInternal))
      return FailedPage(index, page.error(), opt);
    return page;
  }
  // The page at `index`; null outside the document.
  const doc::Page* PageAt(int index) const {
    return index < 0 ? nullptr : doc_->PageAt(static_cast<size_t>(index));
  }
  base::Result<Page> ConvertPage(const base::Context& ctx, const doc::Page& p, int index,
                                 const ConvertOptions& opt) const;
  Page FailedPage(int index, const base::Error& err, const ConvertOptions& opt) const;

  std::unique_ptr<xref::File> file_;
  std::unique_ptr<doc::Doc> doc_;
  mutable font::Cache fonts_;
  // Glyphs encoded for the page fonts, shared by the document's pages; locks itself.
  mutable font::synth::Atlas atlas_;
  color::Spaces spaces_;
  image::Images images_;
};

// Opens `data`, the whole file. Errors: ErrNotPDF, ErrPasswordRequired, ErrUnsupportedFilter,
// the object layer's other errors, and guarded internal failures ("quirnalt: open").
base::Result<std::unique_ptr<Document>> OpenBytes(std::string_view data,
                                                  const OpenOptions& opt = {});

}  // namespace tavry::pdfrender

#endif  // TAVRY_PDFRENDER_RENDERER_H_
