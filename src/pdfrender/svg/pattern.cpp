#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/number.h"
#include "pdfrender/svg/page_writer.h"

namespace tavry::pdfrender::svg {

namespace {

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};
// Neighbours drawn into a cell on each side: beyond them copies are left out.
constexpr double kMaxShift = 2;

// The whole shifts k (within kMaxShift) for which content from lo to hi moved by k × step meets
// the cell from 0 to step, touching included.
std::vector<int> Shifts(double lo, double hi, double step) {
  const double first = std::max(-kMaxShift, std::ceil(-hi / step));
  const double last = std::min(kMaxShift, std::floor((step - lo) / step));
  std::vector<int> out;
  for (double k = first; k <= last; k++) out.push_back(static_cast<int>(k));
  return out;
}

// How a pattern repeats along one direction of its space: by `period`, with its origin moved by
// `shift`, and the content drawn at each of `offsets` within a cell.
struct Axis {
  double period = 0, shift = 0;
  std::vector<double> offsets;
};

// Content reaching from lo to hi, repeated every `step`, seen where the page spans page_lo to
// page_hi. A step far beyond what the page shows (a cell painted once, say) would make an
// enormous cell, which viewers render into a bitmap of their own and clamp, so the picture comes
// out blurred or not at all: when at most one copy meets the page, the cell shrinks to the page
// and that copy, and no other copy can enter the page.
Axis Lay(double lo, double hi, double step, std::optional<std::pair<double, double>> page) {
  Axis a{.period = step, .shift = 0, .offsets = {}};
  if (page) {
    const double first = std::ceil((page->first - hi) / step);
    const double last = std::floor((page->second - lo) / step);
    if (last - first < 1 && std::isfinite(first) && std::isfinite(last)) {
      const double k = std::max(first, std::min(last, 0.0));
      const double shift = k * step + lo;
      const double period =
          std::max(page->second - shift, hi - lo) - std::min(page->first - shift, 0.0) + 1;
      if (period < step) return {.period = period, .shift = shift, .offsets = {-lo}};
    }
  }
  for (int k : Shifts(lo, hi, step)) a.offsets.push_back(k * step);
  return a;
}

}  // namespace

int PageWriter::Pattern(int32_t index, const geom::Matrix& element) {
  const TileKey key{l_, index, {element.a, element.b, element.c, element.d, element.e, element.f}};
  if (auto it = tiles_.find(key); it != tiles_.end()) return it->second;
  if (index < 1 || static_cast<size_t>(index) > l_->tiles.size()) return -1;
  const display::Tile& tile = l_->tiles[index - 1];
  auto [inv, invertible] = geom::Invert(element);
  if (!invertible) return -1;
  const geom::Matrix p = geom::Mul(geom::Mul(tile.matrix, m_), inv);
  const double sx = std::abs(tile.step[0]), sy = std::abs(tile.step[1]);
  if (!(sx > 0) || !(sy > 0) || std::isinf(sx) || std::isinf(sy)) return -1;
  const geom::Rect& r = tile.reach;
  if (!(r.x0 < r.x1) || !(r.y0 < r.y1)) return -1;
  // The page in pattern space, for a pattern of the page itself (nested content has no page).
  std::optional<std::pair<double, double>> page_x, page_y;
  if (auto [to_pattern, ok] = geom::Invert(geom::Mul(tile.matrix, m_)); ok && !nested_) {
    geom::Rect b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (geom::Point c : {geom::Point{0, 0}, {w_, 0}, {0, h_}, {w_, h_}}) {
      const geom::Point q = geom::Apply(to_pattern, c);
      b = {std::min(b.x0, q.x), std::min(b.y0, q.y), std::max(b.x1, q.x), std::max(b.y1, q.y)};
    }
    page_x = {b.x0, b.x1};
    page_y = {b.y0, b.y1};
  }
  const Axis ax = Lay(r.x0, r.x1, sx, page_x), ay = Lay(r.y0, r.y1, sy, page_y);
  std::vector<geom::Point> offsets;
  for (double a : ax.offsets) {
    for (double b : ay.offsets) offsets.push_back({a, b});
  }
  if (offsets.empty()) return -1;
  const geom::Matrix pt = geom::Mul(geom::Translate(ax.shift, ay.shift), p);

  const int k = next_tile_++;
  tiles_.emplace(key, k);
  const int d = UserDecimals(precision_, pt);
  out_ += "<pattern id=\"p";
  AppendNum(out_, 0, k);
  out_ += "\" patternUnits=\"userSpaceOnUse\" width=\"";
  AppendNum(out_, d, ax.period);
  out_ += "\" height=\"";
  AppendNum(out_, d, ay.period);
  out_ += '"';
  if (!(pt == kIdentity)) {
    const geom::Point pts[] = {{tile.bbox.x0 - ax.shift, tile.bbox.y0 - ay.shift},
                               {tile.bbox.x1 - ax.shift, tile.bbox.y1 - ay.shift},
                               {ax.period, ay.period}};
    MatrixAttr(out_, "patternTransform", pts, pt, precision_);
  }
  out_ += '>';
  if (tile.content) Sub(*tile.content, d, kIdentity, offsets);
  out_ += "</pattern>";
  return k;
}

}  // namespace tavry::pdfrender::svg
