/*
 * Turns one page of an open document into a Page. Convert checks the index and runs ConvertPage
 * through Guarded; ConvertPage feeds the page's content to the interpreter, then derives the SVG,
 * content box, characters and fallbacks from its one result. FailedPage builds a page without
 * content that carries an error's text instead.
 */
#include <thread>
#include <utility>

#include "pdfrender/interp/interp.h"
#include "pdfrender/renderer.h"
#include "pdfrender/svg/svg.h"
#include "pdfrender/text/extract.h"

namespace tavry::pdfrender {

namespace {

// Zero or a negative number asks for one worker per hardware thread. hardware_concurrency may
// return 0 when it cannot tell, which becomes 1.
int Workers(int asked) {
  if (asked > 0) return asked;
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

base::Result<Page> Document::Convert(const base::Context& ctx, int index,
                                     const ConvertOptions& opt) const {
  const doc::Page* p = PageAt(index);
  if (p == nullptr) return ErrPageIndex;
  return Guarded(index, opt, [&] { return ConvertPage(ctx, *p, index, opt); });
}

base::Result<Page> Document::ConvertPage(const base::Context& ctx, const doc::Page& p, int index,
                                         const ConvertOptions& opt) const {
  std::vector<std::string> unsupported;
  const std::string content = doc_->Content(p, &unsupported);
  interp::Options io{.raster_dpi = opt.raster_dpi,
                     .defer_images = opt.defer_images,
                     .workers = Workers(opt.workers)};
  interp::Services svc{
      .file = file_.get(), .fonts = &fonts_, .spaces = &spaces_, .images = &images_};
  base::Result<interp::Result> r =
      interp::Run(ctx, svc, content, p.resources.get(), p.crop_box, io);
  if (!r.ok()) return r.error();

  auto [w, h] = p.Size();
  const geom::Matrix m = p.Matrix();
  Page out;
  out.index = index;
  out.svg = svg::Page("", r->list, m, w, h, opt.precision, opt.glyph_paths, &atlas_);
  out.missing = std::move(unsupported);
  // The prefix goes on before the interpreter's entries are appended, so it marks only the filter
  // names. Inside this loop m is the string and hides the matrix m, which is used again below.
  for (std::string& m : out.missing) m = "content: unsupported filter (" + m + ")";
  out.missing.insert(out.missing.end(), r->missing.begin(), r->missing.end());
  // Depends on the merged list, so it must follow both steps above; warnings do not make a page
  // incomplete.
  out.complete = out.missing.empty();
  out.warnings = std::move(r->warnings);
  out.images = std::move(r->deferred);
  if (auto [box, found] = r->list.Extent(m, w, h); found) {
    // Stored as corner and size, unlike the character boxes below, which keep two corners: (10,
    // 20) to (110, 70) becomes {10, 20, 100, 50}.
    out.content_box = {box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0};
  }
  for (const text::Char& c :
       text::Extract({.objects = r->text, .width = w, .height = h, .display = m})) {
    out.chars.push_back({.rune = c.unicode,
                         .generated = c.type == text::CharType::kGenerated,
                         .origin = {c.origin.x, c.origin.y},
                         .box = {c.box.x0, c.box.y0, c.box.x1, c.box.y1}});
  }
  for (const interp::Fallback& f : r->fallbacks) {
    out.fallbacks.push_back(
        {f.reason, {f.region.x0, f.region.y0, f.region.x1, f.region.y1}, f.bytes});
  }
  return out;
}

// REQUIRES: index names a page of the document. The index and error text are set before the empty
// SVG is attempted, so they do not depend on it.
Page Document::FailedPage(int index, const base::Error& err, const ConvertOptions& opt) const {
  Page out;
  out.index = index;
  out.missing.push_back(err.Text());
  guard::Discard([&] {
    const doc::Page& p = *PageAt(index);
    auto [w, h] = p.Size();
    out.svg = svg::Page("", display::List{}, p.Matrix(), w, h, opt.precision, false, &atlas_);
  });
  return out;
}

}  // namespace tavry::pdfrender
