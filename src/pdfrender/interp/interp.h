// The content interpreter: one page's decoded content, run over a graphics state and its stack,
// becomes a display list and the list of what could not be drawn.
//
//   interp::Services svc{.file = &file, .fonts = &font_cache, .spaces = &spaces};
//   base::Result<interp::Result> r = interp::Run(ctx, svc, content, page.resources.get(),
//                                                page.crop_box, {});
//   if (r.ok()) write_svg(r->list);
//
// Interpretation never fails a page because of its content: an operator with unusable operands
// does nothing, what cannot be drawn is named once in `missing`, what is drawn only
// approximately once in `warnings`. The only error is the context's, when it was done by the end.
//
// Work is bounded whatever the content claims: one operator budget per page across every nested
// form, a cap on items and path points (nested lists included), on open clips and groups, and on
// the texts kept in `missing` and `warnings`. Past a cap nothing more is drawn and
// kTooComplex is reported.
//
// Thread safety: Run works in the calling thread; several pages may run at once over one file,
// font cache and colour-space cache, which allow it.
#ifndef TAVRY_PDFRENDER_INTERP_INTERP_H_
#define TAVRY_PDFRENDER_INTERP_INTERP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "pdfrender/color/space.h"
#include "pdfrender/display/display.h"
#include "pdfrender/font/font.h"
#include "pdfrender/geom/geom.h"
#include "pdfrender/image/image.h"
#include "pdfrender/pdf/obj/object.h"
#include "pdfrender/pdf/xref/xref.h"
#include "pdfrender/text/object.h"

namespace tavry::pdfrender::interp {

// The error Run returns for a context that was done.
inline const base::Error ErrCancelled = base::Error::New("context canceled");

inline constexpr std::string_view kTooComplex = "content too complex";
inline constexpr std::string_view kClipsTooDeep = "clip nesting too deep";
inline constexpr std::string_view kImageBudget = "image budget";
inline constexpr std::string_view kRasterBudget = "shading raster budget";

struct Limits {
  // Operators of the page and every form it runs, together.
  int64_t operators = int64_t{1} << 25;
  // Items, and path points and verbs together, of the page's list and every list nested in it.
  int64_t items = int64_t{1} << 21;
  int64_t points = int64_t{1} << 23;
  // Clip pushes and groups open at once: SVG readers refuse documents nested much deeper.
  int open_brackets = 200;
  // Decoded form content kept for reuse within one page.
  int64_t form_cache_bytes = int64_t{64} << 20;
  // Texts kept in each of missing and warnings.
  size_t reports = 1000;
  // Decoded image pixels of the page and every stencil drawn with a pattern, together; past it
  // images are left out and kImageBudget reported.
  int64_t image_pixels = int64_t{1} << 30;
  // Pixels of the page's shading pictures together; past it a shading is left out and
  // kRasterBudget reported.
  int64_t raster_pixels = int64_t{1} << 26;
};

struct Options {
  double raster_dpi = 0;  // 0 or less: 144
  bool defer_images = false;
  int workers = 0;
  Limits limits{};
};

struct Fallback {
  std::string reason;
  geom::Rect region;  // default user space
  int64_t bytes = 0;
};

struct Result {
  display::List list;
  std::vector<std::string> missing;  // no text twice
  std::vector<Fallback> fallbacks;
  std::vector<std::string> warnings;  // no text twice
  std::vector<std::string> deferred;  // blobs of deferred images, referred to from 1
  std::vector<std::shared_ptr<const text::Object>> text;  // every shown string, in order
};

// What the interpreter shares with other pages of the document. All must outlive Run.
struct Services {
  const xref::File* file = nullptr;
  font::Cache* fonts = nullptr;
  const color::Spaces* spaces = nullptr;
  // The document's image decoding state; null: the run makes one of its own.
  const image::Images* images = nullptr;
};

// Runs `content` (the page's decoded content) with the page's `resources` (may be null) and its
// crop box `area` in default user space. Errors: ErrCancelled when ctx was done by the end.
base::Result<Result> Run(const base::Context& ctx, const Services& svc, std::string_view content,
                         const obj::Dict* resources, const geom::Rect& area, const Options& opt);

}  // namespace tavry::pdfrender::interp

#endif  // TAVRY_PDFRENDER_INTERP_INTERP_H_
