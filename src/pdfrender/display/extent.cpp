/*
 * Computes the rectangle of a page that a display list marks. Extent walks the items in order,
 * maps the box of each painted path, glyph or image through the item's matrix and then the
 * caller's, widens it for the pen, cuts it to the page and joins it to the result. Fills that span
 * the page are left out, and clips neither count nor cut anything.
 */
#include <algorithm>
#include <cmath>

#include "pdfrender/display/display.h"

namespace tavry::pdfrender::display {

namespace {

bool Paints(const Paint& p) { return p.shade != -1 && p.alpha > 0; }

// How far a stroke reaches past its path under M; a hairline counts as width 1.
double PenReach(const StrokeStyle& pen, const geom::Matrix& m) {
  double w = pen.width > 0 ? pen.width : 1;
  // The root of the determinant is the mean scale: a matrix scaling by 4 across and 1 down counts
  // as 2 both ways.
  double r = w * std::sqrt(std::abs(geom::Det(m))) * 0.5;
  // A miter tip can reach the limit times half the width. The factor applies whether or not the
  // path has a sharp corner, so the box may come out too wide.
  if (pen.join == Join::kMiter && pen.miter_limit > 1) r *= pen.miter_limit;
  return r;
}

class Box {
 public:
  void Add(geom::Point p) {
    // The first point replaces the zero rectangle; merging with it would stretch every box to the
    // origin.
    if (!any_) {
      r_ = {p.x, p.y, p.x, p.y};
      any_ = true;
      return;
    }
    r_.x0 = std::min(r_.x0, p.x);
    r_.y0 = std::min(r_.y0, p.y);
    r_.x1 = std::max(r_.x1, p.x);
    r_.y1 = std::max(r_.y1, p.y);
  }
  // The box so far; (0, 0, 0, 0) without points.
  geom::Rect rect() const { return r_; }

 private:
  geom::Rect r_;
  bool any_ = false;
};

geom::Rect Grow(geom::Rect r, double by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// Takes all four corners because a turn or skew can make any of them the extreme one. Turned by 45
// degrees, (0, 0) and (1, 1) of the unit square share one x, and those two alone would give a box
// without width.
geom::Rect MappedCorners(const geom::Rect& r, const geom::Matrix& m) {
  Box b;
  b.Add(geom::Apply(m, {r.x0, r.y0}));
  b.Add(geom::Apply(m, {r.x1, r.y0}));
  b.Add(geom::Apply(m, {r.x1, r.y1}));
  b.Add(geom::Apply(m, {r.x0, r.y1}));
  return b.rect();
}

}  // namespace

std::pair<geom::Rect, bool> List::Extent(const geom::Matrix& m, double width, double height) const {
  const geom::Rect page{0, 0, width, height};
  geom::Rect result;
  bool found = false;
  // Keyed by font and glyph and held in glyph units, so one entry serves every size and position
  // within this call.
  absl::flat_hash_map<std::pair<int32_t, int32_t>, geom::Rect> glyph_boxes;

  for (const Item& it : items) {
    geom::Rect box;
    switch (it.kind) {
      case Kind::kFill:
      case Kind::kStroke:
      case Kind::kFillStroke: {
        bool fill = it.kind != Kind::kStroke && Paints(it.fill);
        bool stroke = it.kind != Kind::kFill && Paints(it.stroke);
        if (it.path.Empty() || (!fill && !stroke)) continue;
        geom::Matrix mm = geom::Mul(matrices[it.ctm], m);
        Box b;
        for (geom::Point p : PathPoints(it.path)) b.Add(geom::Apply(mm, p));
        box = b.rect();
        if (stroke) box = Grow(box, PenReach(pens[it.pen], mm));
        // Tested before the cut, with one unit of slack: on a 100 by 100 page a box from 1 to 99
        // covers, one starting at 2 does not.
        bool covers = box.x0 <= 1 && box.y0 <= 1 && box.x1 >= width - 1 && box.y1 >= height - 1;
        if (!stroke && covers) continue;
        break;
      }
      case Kind::kGlyph: {
        if (!((it.fill_glyph && Paints(it.fill)) || (it.stroke_glyph && Paints(it.stroke)))) {
          continue;
        }
        auto [entry, added] = glyph_boxes.try_emplace({it.font, it.gid});
        if (added) entry->second = fonts[it.font]->Outline(it.gid).Bounds();
        // The map may move its entries when it grows, so this reference holds only until the next
        // insertion.
        const geom::Rect& gb = entry->second;
        if (gb.Empty()) continue;
        geom::Matrix mm = geom::Mul(matrices[it.ctm], m);
        box = MappedCorners(gb, geom::Mul(matrices[it.text], mm));
        // The pen is scaled by mm, without the text matrix, so the font size does not thicken the
        // stroke.
        if (it.stroke_glyph) box = Grow(box, PenReach(pens[it.pen], mm));
        break;
      }
      case Kind::kImage:
        box = MappedCorners({0, 0, 1, 1}, geom::Mul(matrices[it.ctm], m));
        break;
      default:
        continue;
    }
    geom::Rect cut = geom::Intersect(box, page);
    if (cut.Empty()) continue;
    if (!found) {
      result = cut;
      found = true;
      continue;
    }
    result = {std::min(result.x0, cut.x0), std::min(result.y0, cut.y0), std::max(result.x1, cut.x1),
              std::max(result.y1, cut.y1)};
  }
  if (!found) return {geom::Rect{}, false};
  return {result, true};
}

}  // namespace tavry::pdfrender::display
