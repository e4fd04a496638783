/*
 * Fills a display list's side tables and reads paths back from them. The Add methods return an
 * index for an item to hold, reusing an entry where they can. PathBuilder appends verbs and points
 * to the shared tables and remembers where its path began as offsets, which stay right when the
 * vectors reallocate.
 */
#include "pdfrender/display/display.h"

#include <array>

namespace tavry::pdfrender::display {

namespace {

// CSS indexes this by the enumerator's value, so the order must follow Blend: kColorDodge is 6 and
// finds "color-dodge". kPDFNames keeps the same order.
constexpr std::array<std::string_view, kBlendCount> kCSSNames = {
    "normal",      "multiply",   "screen",     "overlay",    "darken",     "lighten",
    "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
    "hue",         "saturation", "color",      "luminosity"};

constexpr std::array<std::string_view, kBlendCount> kPDFNames = {
    "Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
    "Hue",        "Saturation", "Color",     "Luminosity"};

}  // namespace

int Points(Verb v) {
  switch (v) {
    case Verb::kMove:
    case Verb::kLine:
      return 1;
    case Verb::kCubic:
      return 3;
    default:
      return 0;
  }
}

std::string_view CSS(Blend b) {
  auto i = static_cast<size_t>(b);
  return i < kCSSNames.size() ? kCSSNames[i] : kCSSNames[0];
}

std::string_view PDFName(Blend b) {
  auto i = static_cast<size_t>(b);
  return i < kPDFNames.size() ? kPDFNames[i] : kPDFNames[0];
}

bool PenEqual(const StrokeStyle& a, const StrokeStyle& b) {
  // The dash lengths are compared here so that the loop below can index both vectors.
  if (!(a.width == b.width && a.cap == b.cap && a.join == b.join &&
        a.miter_limit == b.miter_limit && a.dash_phase == b.dash_phase &&
        a.dash.size() == b.dash.size())) {
    return false;
  }
  for (size_t i = 0; i < a.dash.size(); i++) {
    if (!(a.dash[i] == b.dash[i])) return false;
  }
  return true;
}

int32_t List::AddPen(const StrokeStyle& style) {
  // Only the last pen is compared, which keeps this cheap: adding A, A, B, A gives 0, 0, 1, 2.
  if (!pens.empty() && PenEqual(pens.back(), style)) return static_cast<int32_t>(pens.size() - 1);
  pens.push_back(style);
  return static_cast<int32_t>(pens.size() - 1);
}

int32_t List::AddMatrix(const geom::Matrix& m) {
  // Compared number by number, so that a NaN entry never matches.
  if (!matrices.empty()) {
    const geom::Matrix& l = matrices.back();
    if (l.a == m.a && l.b == m.b && l.c == m.c && l.d == m.d && l.e == m.e && l.f == m.f) {
      return static_cast<int32_t>(matrices.size() - 1);
    }
  }
  matrices.push_back(m);
  return static_cast<int32_t>(matrices.size() - 1);
}

int32_t List::AddFont(std::shared_ptr<const GlyphSource> source) {
  // The map is keyed by address. The shared_ptr kept in fonts holds the source alive, so its
  // address cannot pass to another source while the list exists.
  auto [it, added] = font_index_.try_emplace(source.get(), static_cast<int32_t>(fonts.size()));
  if (added) fonts.push_back(std::move(source));
  return it->second;
}

std::span<const Verb> List::PathVerbs(PathRef r) const {
  if (r.Empty()) return {};
  // The span points into the table and is invalid once verbs reallocates.
  return std::span<const Verb>(verbs).subspan(r.v0, r.v1 - r.v0);
}

// A PathRef stores no end for its points, so the count comes from the verbs: move, line, cubic,
// close take 1 + 1 + 3 + 0 = 5.
std::span<const geom::Point> List::PathPoints(PathRef r) const {
  size_t n = 0;
  for (Verb v : PathVerbs(r)) n += Points(v);
  return std::span<const geom::Point>(points).subspan(r.p0, n);
}

void PathBuilder::Begin(List& list) {
  list_ = &list;
  v0_ = list.verbs.size();
  p0_ = list.points.size();
  open_ = true;
}

void PathBuilder::CubicTo(geom::Point c1, geom::Point c2, geom::Point p) {
  const geom::Point pts[3] = {c1, c2, p};
  Add(Verb::kCubic, pts, 3);
}

void PathBuilder::Add(Verb v, const geom::Point* pts, int n) {
  list_->verbs.push_back(v);
  list_->points.insert(list_->points.end(), pts, pts + n);
}

PathRef PathBuilder::Ref() {
  open_ = false;
  return Peek();
}

// An empty ref before any Begin. Otherwise the path runs to the current end of verbs: begun at 4
// with three verbs added, it is [4, 7).
PathRef PathBuilder::Peek() const {
  if (list_ == nullptr) return {};
  return {static_cast<int32_t>(v0_), static_cast<int32_t>(list_->verbs.size()),
          static_cast<int32_t>(p0_)};
}

// Cuts off everything appended since Begin, so no item may already hold a ref to this path.
void PathBuilder::Discard() {
  open_ = false;
  if (list_ == nullptr) return;
  list_->verbs.resize(v0_);
  list_->points.resize(p0_);
}

size_t PathBuilder::PointCount() const { return list_ == nullptr ? 0 : list_->points.size() - p0_; }

}  // namespace tavry::pdfrender::display
