/*
 * Works out text direction at three levels. FindFlow compares how fully the page-level boxes cover
 * their extent in x and in y, and the result kept in flow_ is what WritingMode falls back on when
 * an object's own glyph origins do not settle the matter. IsRightToLeft judges the reading
 * direction of one object's values, and ReverseTemp turns round the tail of the line buffers.
 */
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "pdfrender/text/bidi.h"
#include "pdfrender/text/text_page.h"

namespace tavry::pdfrender::text {

namespace {

// Page sizes past this are taken as this; no real page comes near it.
constexpr double kMaxUnits = 1e12;

int64_t Trunc(double v) {
  if (!(v > 0)) return 0;  // NaN too
  // The cap comes before the cast, since converting an out-of-range double to an integer is
  // undefined.
  return static_cast<int64_t>(std::min(v, kMaxUnits));
}

int64_t Clamp(double v, int64_t hi) { return std::min(Trunc(v), hi); }

// Cells covered by the union of the half-open intervals.
int64_t Covered(std::vector<std::pair<int64_t, int64_t>>& spans) {
  // Sorted by start, each span adds only what lies past end: [0,4), [2,6), [8,9) give 4 + 2 + 1 =
  // 7.
  std::sort(spans.begin(), spans.end());
  int64_t total = 0, end = 0;
  for (auto [lo, hi] : spans) {
    lo = std::max(lo, end);
    if (hi > lo) {
      total += hi - lo;
      end = hi;
    }
  }
  return total;
}

double Share(std::vector<std::pair<int64_t, int64_t>>& spans, int64_t lo, int64_t hi) {
  if (hi <= lo) return 0;
  return static_cast<double>(Covered(spans)) / static_cast<double>(hi - lo);
}

}  // namespace

Flow FindFlow(const Page& page) {
  // The cells a byte mask would mark are counted as merged intervals, so a page of any size
  // costs only its objects.
  const int64_t w = Trunc(page.width), h = Trunc(page.height);
  if (w <= 0 || h <= 0) return Flow::kUnknown;
  std::vector<std::pair<int64_t, int64_t>> xs, ys;
  int64_t sx = w, ex = 0, sy = h, ey = 0;
  double line_height = 0;
  for (const auto& o : page.objects) {
    // Boxes are in form space, so only those of page-level objects are compared with the page
    // size.
    if (o->holder != 0) continue;
    const int64_t x0 = Clamp(o->rect.x0, w), x1 = Clamp(o->rect.x1, w);
    const int64_t y0 = Clamp(o->rect.y0, h), y1 = Clamp(o->rect.y1, h);
    if (x0 >= x1 || y0 >= y1) continue;
    xs.emplace_back(x0, x1);
    ys.emplace_back(y0, y1);
    sx = std::min(sx, x0);
    ex = std::max(ex, x1);
    sy = std::min(sy, y0);
    ey = std::max(ey, y1);
    if (!(line_height > 0)) line_height = o->rect.y1 - o->rect.y0;
  }
  const double twice = 2 * line_height;
  const int64_t d =
      std::isfinite(twice) ? static_cast<int64_t>(std::clamp(twice, -kMaxUnits, kMaxUnits)) : 0;
  // Less than two line heights of extent counts as a single row. With no box counted, d is 0 and
  // ey - sy is -h, so the answer is horizontal.
  if (ey - sy < d) return Flow::kHorizontal;
  if (ex - sx < d) return Flow::kVertical;
  // Rows leave their gaps in y. Boxes over x 100 to 200 at y 660 to 670 and 700 to 710 give hx =
  // 1, while hy would be 20 / 50 = 0.4.
  const double hx = Share(xs, sx, ex);
  if (hx > 0.8) return Flow::kHorizontal;
  const double hy = Share(ys, sy, ey);
  if (hx > hy) return Flow::kHorizontal;
  if (hx < hy) return Flow::kVertical;
  return Flow::kUnknown;
}

Flow TextPage::WritingMode(const Object* o) const {
  if (o == nullptr || o->codes.size() <= 1) return flow_;
  const geom::Point p0 = geom::Apply(o->matrix, o->ItemOrigin(0));
  const geom::Point p1 = geom::Apply(o->matrix, o->ItemOrigin(o->codes.size() - 1));
  const double dx = std::abs(p1.x - p0.x), dy = std::abs(p1.y - p0.y);
  if (dx <= 0.0001 && dy <= 0.0001) return Flow::kUnknown;
  const double h = std::hypot(dx, dy);
  // A run of dx 100 and dy 5 has dy / h of about 0.05 and is horizontal; a diagonal one has 0.71
  // for both ratios and takes the page's flow.
  if (dy / h <= 0.0872) return dx / h > 0.0872 ? Flow::kHorizontal : flow_;
  return dx / h <= 0.0872 ? Flow::kVertical : flow_;
}

bool TextPage::IsRightToLeft(const Object& o) const {
  std::vector<int32_t> values;
  values.reserve(o.codes.size());
  for (uint32_t c : o.codes) {
    int32_t u = FirstUnicode(*o.font, c);
    // A value of 0 is replaced by the code, and code 0 has no say in the direction.
    if (u == 0) u = static_cast<int32_t>(c);
    if (u != 0) values.push_back(u);
  }
  return NewBidiString(values).overall == Direction::kRight;
}

void TextPage::ReverseTemp(size_t a, size_t b) {
  // Each buffer has its own mark, and min turns a mark past the end into an empty reversal.
  std::reverse(line_chars_.begin() + static_cast<std::ptrdiff_t>(std::min(a, line_chars_.size())),
               line_chars_.end());
  std::reverse(line_text_.begin() + static_cast<std::ptrdiff_t>(std::min(b, line_text_.size())),
               line_text_.end());
}

}  // namespace tavry::pdfrender::text
