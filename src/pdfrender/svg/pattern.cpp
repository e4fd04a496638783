#include <algorithm>
#include <cmath>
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
  std::vector<geom::Point> offsets;
  const std::vector<int> ys = Shifts(r.y0, r.y1, sy);
  for (int a : Shifts(r.x0, r.x1, sx)) {
    for (int b : ys) offsets.push_back({a * sx, b * sy});
  }
  if (offsets.empty()) return -1;

  const int k = next_tile_++;
  tiles_.emplace(key, k);
  const int d = UserDecimals(precision_, p);
  out_ += "<pattern id=\"p";
  AppendNum(out_, 0, k);
  out_ += "\" patternUnits=\"userSpaceOnUse\" width=\"";
  AppendNum(out_, d, sx);
  out_ += "\" height=\"";
  AppendNum(out_, d, sy);
  out_ += '"';
  if (!(p == kIdentity)) {
    const geom::Point pts[] = {
        {tile.bbox.x0, tile.bbox.y0}, {tile.bbox.x1, tile.bbox.y1}, {sx, sy}};
    MatrixAttr(out_, "patternTransform", pts, p, precision_);
  }
  out_ += '>';
  if (tile.content) Sub(*tile.content, d, kIdentity, offsets);
  out_ += "</pattern>";
  return k;
}

}  // namespace tavry::pdfrender::svg
