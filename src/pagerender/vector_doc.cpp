/*
 * Opens a PDF as a VectorDoc and turns its pages into compact pictures with their characters.
 * OpenVector records the size and rotation of every page up front; Page and PageCaptured both go
 * through Convert, which sets the time limit, and then through PageOf. ExpandPicture goes the
 * other way, from a stored compact picture to SVG with paper under it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "pagerender/pagerender.h"
#include "pagerender/root_tag.h"
#include "pdfrender/display/display.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pagerender {

namespace {

const base::Error ErrDeadline = base::Error::New("context deadline exceeded");

}  // namespace

// Meant for a context that has already ended: without a stop request it answers with the deadline
// error, whether or not the deadline has passed. A stop request wins when both apply.
base::Error ContextError(const base::Context& ctx) {
  return ctx.stop.stop_requested() ? pdfrender::interp::ErrCancelled : ErrDeadline;
}

base::Result<std::unique_ptr<VectorDoc>> OpenVector(std::string pdf) {
  std::unique_ptr<VectorDoc> v(new VectorDoc());
  v->pdf_ = std::move(pdf);
  base::Result<std::unique_ptr<pdfrender::Document>> doc = pdfrender::OpenBytes(v->pdf_);
  if (!doc.ok()) return base::Error::Wrap("pagerender: open: ", doc.error());
  v->doc_ = std::move(*doc);
  const int n = v->doc_->NumPages();
  v->boxes_.reserve(n);
  v->rotations_.reserve(n);
  // One page whose size can't be read fails the whole open. A document that opens therefore has
  // one box and one rotation for each page, which lets later code index both by page number.
  for (int i = 0; i < n; ++i) {
    base::Result<pdfrender::PageGeometry> g = v->doc_->PageInfo(i);
    if (!g.ok())
      return base::Error::Wrap(fmt::format("pagerender: page {} size: ", i + 1), g.error());
    v->boxes_.push_back({g->width, g->height});
    v->rotations_.push_back(g->rotation);
  }
  return v;
}

base::Result<std::string> VectorDoc::MetaTitle() const { return doc_->MetaText("Title"); }

// Each page converts under a deadline of its own: one page that never ends must not hold up
// every later page of an import that hands pages over in order.
base::Result<pdfrender::Page> VectorDoc::Convert(const base::Context& ctx, int index,
                                                 int workers) const {
  if (index < 0 || index >= NumPages()) {
    return base::Error::New(
        fmt::format("pagerender: page {} out of range ({} pages)", index + 1, NumPages()));
  }
  base::Context child = ctx;
  // The page limit can only shorten the caller's deadline, never extend it.
  child.deadline = std::min(ctx.deadline, base::Context::Clock::now() + page_limit_);
  base::Result<pdfrender::Page> page =
      doc_->Convert(child, index, {.glyph_paths = true, .defer_images = true, .workers = workers});
  if (!page.ok()) {
    if (!ctx.Done() && child.Done()) return TimedOut(index);
    return base::Error::Wrap(fmt::format("pagerender: convert page {}: ", index + 1), page.error());
  }
  return page;
}

// Gives a blank page of the recorded size with the reason in its missing list, so the caller gets
// a page and can go on to the next.
pdfrender::Page VectorDoc::TimedOut(int index) const {
  pdfrender::Page out;
  out.index = index;
  out.missing.emplace_back(kTookTooLong);
  const PageBox& b = boxes_[index];
  out.svg = pdfrender::svg::Page("", pdfrender::display::List{}, {1, 0, 0, 1, 0, 0}, b.width,
                                 b.height, 0);
  return out;
}

VectorPage PageOf(const pdfrender::Page& page) {
  VectorPage out;
  out.picture = {page.Compact(), std::string(kPictureMedia), kVectorRung};
  out.chars.reserve(page.chars.size());
  for (const pdfrender::Char& c : page.chars) {
    out.chars.push_back({c.rune, {c.box.left, c.box.bottom, c.box.right, c.box.top}});
  }
  out.complete = page.complete;
  out.missing = page.missing;
  return out;
}

base::Result<VectorPage> VectorDoc::Page(const base::Context& ctx, int index) const {
  base::Result<pdfrender::Page> page = Convert(ctx, index, 0);
  if (!page.ok()) return page.error();
  return PageOf(*page);
}

base::Result<CapturedPage> VectorDoc::PageCaptured(const base::Context& ctx, int index) const {
  base::Result<pdfrender::Page> page = Convert(ctx, index, 0);
  if (!page.ok()) return page.error();
  // Cropping changes the converted page in place, so it must come before PageOf copies out the
  // picture and the character boxes.
  auto [w, h] = CropToContent(*page, rotations_[index], boxes_[index].width, boxes_[index].height);
  return CapturedPage{PageOf(*page), w, h};
}

base::Result<std::string> ExpandPicture(std::string_view picture, int64_t reduce) {
  if (!picture.starts_with(pdfrender::compact::kCompactMagic)) return ErrNotCompactPicture;
  base::Result<std::string> svg = pdfrender::ExpandCompact(picture, {.reduce = reduce});
  if (!svg.ok()) return svg.error();
  return WithPaper(*svg);
}

}  // namespace tavry::pagerender
