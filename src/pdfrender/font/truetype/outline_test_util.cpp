/*
 * Turns two paths into lists of contours and reports the first place where they differ.
 * CompareOutlines passes both through Canonical, which collects segments verb by verb and gives
 * each contour to Finish to be closed, rotated and stored. Contours stay in drawing order, so the
 * same shapes drawn in another order do not match. PathFromPen supplies paths from the commands
 * that the Python pen at the end records.
 */
#include "pdfrender/font/truetype/outline_test_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tavry::pdfrender::font::testing {
namespace {

// Orders by coordinates first and by length last, so a line to (5, 5) sorts before a cubic whose
// first control point is (5, 5).
bool Less(const Segment& a, const Segment& b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i].x != b[i].x) return a[i].x < b[i].x;
    if (a[i].y != b[i].y) return a[i].y < b[i].y;
  }
  return a.size() < b.size();
}

// An empty contour is ignored, so two moves in a row, or the last call after a close, add nothing.
void Finish(Contour& c, geom::Point start, std::vector<Contour>& out) {
  if (c.empty()) return;
  // A closing line back to the start draws nothing the close does not.
  if (c.back().size() == 1 && c.back()[0] == start) c.pop_back();
  // Makes the closing line explicit: from (0, 0), lines to (10, 0) and (10, 10) gain a third
  // segment ending at (0, 0). The empty case is a contour whose only segment was a line back to
  // its start; it stays as one segment.
  if (c.empty() || c.back().back() != start) c.push_back({start});
  // A segment stores no start point, since that is the end of the one before it, cyclically.
  // Rotating therefore keeps the shape.
  std::rotate(c.begin(), std::min_element(c.begin(), c.end(), Less), c.end());
  out.push_back(std::move(c));
  c.clear();
}

}  // namespace

std::vector<Contour> Canonical(const geom::Path& path) {
  std::vector<Contour> out;
  Contour c;
  geom::Point start;
  size_t p = 0;
  for (geom::PathVerb v : path.verbs) {
    switch (v) {
      case geom::PathVerb::kMove:
        Finish(c, start, out);
        start = path.pts[p++];
        break;
      case geom::PathVerb::kLine:
        c.push_back({path.pts[p++]});
        break;
      case geom::PathVerb::kCubic:
        c.push_back({path.pts[p], path.pts[p + 1], path.pts[p + 2]});
        p += 3;
        break;
      case geom::PathVerb::kClose:
        Finish(c, start, out);
        break;
    }
  }
  // A last contour without a close verb is stored here, closed like the others.
  Finish(c, start, out);
  return out;
}

geom::Path PathFromPen(const nlohmann::json& commands) {
  geom::Path path;
  auto pt = [](const nlohmann::json& j) {
    return geom::Point{j[0].get<double>(), j[1].get<double>()};
  };
  for (const nlohmann::json& cmd : commands) {
    std::string op = cmd[0];
    if (op == "M") path.MoveTo(pt(cmd[1]));
    if (op == "L") path.LineTo(pt(cmd[1]));
    if (op == "C") path.CubicTo(pt(cmd[1]), pt(cmd[2]), pt(cmd[3]));
    if (op == "Z") path.Close();
  }
  return path;
}

std::string CompareOutlines(const geom::Path& got, const geom::Path& want, double tolerance) {
  std::vector<Contour> a = Canonical(got), b = Canonical(want);
  if (a.size() != b.size()) return fmt::format("{} contours, want {}", a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) {
      return fmt::format("contour {}: {} segments, want {}", i, a[i].size(), b[i].size());
    }
    for (size_t s = 0; s < a[i].size(); ++s) {
      // The point count tells the kind: 1 for a line, 3 for a cubic.
      if (a[i][s].size() != b[i][s].size()) return fmt::format("contour {} segment {} kind", i, s);
      for (size_t k = 0; k < a[i][s].size(); ++k) {
        geom::Point p = a[i][s][k], q = b[i][s][k];
        if (std::abs(p.x - q.x) > tolerance || std::abs(p.y - q.y) > tolerance) {
          return fmt::format("contour {} segment {}: ({}, {}), want ({}, {})", i, s, p.x, p.y, q.x,
                             q.y);
        }
      }
    }
  }
  return "";
}

// An open path records "Z" too, so it is compared as a closed contour.
const char kPythonPen[] = R"py(
from fontTools.pens.basePen import BasePen
class RecPen(BasePen):
    def __init__(self, glyphset):
        super().__init__(glyphset)
        self.out = []
    def _moveTo(self, p): self.out.append(["M", p])
    def _lineTo(self, p): self.out.append(["L", p])
    def _curveToOne(self, a, b, c): self.out.append(["C", a, b, c])
    def _closePath(self): self.out.append(["Z"])
    def _endPath(self): self.out.append(["Z"])
)py";

}  // namespace tavry::pdfrender::font::testing
