#include "ocr/db_post.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tavry::ocr {

namespace {

// Mask a pixel when it or its left, upper or upper-left neighbour is above the threshold.
std::vector<uint8_t> DilatedMask(std::span<const float> map, int w, int h, double thresh) {
  std::vector<uint8_t> set(map.size()), out(map.size());
  for (size_t i = 0; i < map.size(); ++i) set[i] = map[i] > thresh;
  for (int y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const size_t i = row + x;
      uint8_t v = set[i];
      if (x > 0) v |= set[i - 1];
      if (y > 0) v |= set[i - w] | (x > 0 ? set[i - w - 1] : 0);
      out[i] = v;
    }
  }
  return out;
}

double Cross(Point o, Point a, Point b) {
  return (b.y - o.y) * (a.x - o.x) - (b.x - o.x) * (a.y - o.y);
}

}  // namespace

Quad RotRect::Corners() const {
  const Point v{-u.y, u.x};
  auto at = [&](double a, double b) {
    return Point{centre.x + a * u.x + b * v.x, centre.y + a * u.y + b * v.y};
  };
  return {at(-hu, -hv), at(hu, -hv), at(hu, hv), at(-hu, hv)};
}

std::vector<std::vector<Point>> Regions(std::span<const uint8_t> mask, int w, int h) {
  std::vector<uint8_t> labelled(mask.size());
  std::vector<std::vector<Point>> regions;
  std::vector<std::pair<int, int>> stack;
  auto set = [&](int x, int y) { return mask[static_cast<size_t>(y) * w + x] != 0; };
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      const size_t start = static_cast<size_t>(sy) * w + sx;
      if (!mask[start] || labelled[start]) continue;
      std::vector<Point>& points = regions.emplace_back();
      labelled[start] = 1;
      stack.push_back({sx, sy});
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const bool interior = x > 0 && y > 0 && x < w - 1 && y < h - 1 && set(x - 1, y) &&
                              set(x + 1, y) && set(x, y - 1) && set(x, y + 1);
        if (!interior) points.push_back({static_cast<double>(x), static_cast<double>(y)});
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const size_t n = static_cast<size_t>(ny) * w + nx;
            if (!mask[n] || labelled[n]) continue;
            labelled[n] = 1;
            stack.push_back({nx, ny});
          }
        }
      }
    }
  }
  return regions;
}

std::vector<Point> ConvexHull(std::vector<Point> points) {
  if (points.size() < 3) return points;
  std::sort(points.begin(), points.end(),
            [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::vector<Point> hull(2 * points.size());
  size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  const size_t lower = k + 1;
  for (size_t i = points.size() - 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  hull.resize(k - 1);
  return hull;
}

RotRect MinAreaRect(const std::vector<Point>& hull) {
  if (hull.empty()) return {};
  if (hull.size() == 1) return {hull[0], {1, 0}, 0, 0};
  const size_t n = hull.size();
  RotRect best{{0, 0}, {0, 0}, 0, 0};
  double best_area = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < n; ++i) {
    const Point a = hull[i], b = hull[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) continue;
    const Point u{(b.x - a.x) / len, (b.y - a.y) / len}, v{-u.y, u.x};
    double amin = std::numeric_limits<double>::infinity(), amax = -amin, bmin = amin, bmax = -amin;
    for (const Point& p : hull) {
      const double dx = p.x - a.x, dy = p.y - a.y;
      const double pa = dx * u.x + dy * u.y, pb = dx * v.x + dy * v.y;
      amin = std::min(amin, pa), amax = std::max(amax, pa);
      bmin = std::min(bmin, pb), bmax = std::max(bmax, pb);
    }
    const double area = (amax - amin) * (bmax - bmin);
    if (!(area < best_area)) continue;
    best_area = area;
    const double ca = (amin + amax) / 2, cb = (bmin + bmax) / 2;
    best = {{a.x + ca * u.x + cb * v.x, a.y + ca * u.y + cb * v.y},
            u,
            (amax - amin) / 2,
            (bmax - bmin) / 2};
  }
  return best;
}

std::pair<Quad, double> MiniBox(const RotRect& rect) {
  Quad p = rect.Corners();
  std::stable_sort(p.begin(), p.end(), [](Point a, Point b) { return a.x < b.x; });
  Quad out;
  if (p[1].y > p[0].y) {
    out[0] = p[0], out[3] = p[1];
  } else {
    out[0] = p[1], out[3] = p[0];
  }
  if (p[3].y > p[2].y) {
    out[1] = p[2], out[2] = p[3];
  } else {
    out[1] = p[3], out[2] = p[2];
  }
  return {out, 2 * std::min(rect.hu, rect.hv)};
}

bool InsideQuad(double x, double y, double tolerance, const Quad& q) {
  bool plus = false, minus = false;
  for (size_t i = 0; i < 4; ++i) {
    const Point a = q[i], b = q[(i + 1) % 4];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0) continue;
    const double s = ((y - a.y) * (b.x - a.x) - (x - a.x) * (b.y - a.y)) / len;
    if (s > tolerance) plus = true;
    if (s < -tolerance) minus = true;
    if (plus && minus) return false;
  }
  return true;
}

double ScoreFast(std::span<const float> map, int w, int h, const Quad& q) {
  double x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  Quad t;
  for (size_t i = 0; i < 4; ++i) {
    x0 = std::min(x0, q[i].x), x1 = std::max(x1, q[i].x);
    y0 = std::min(y0, q[i].y), y1 = std::max(y1, q[i].y);
    t[i] = {std::trunc(q[i].x), std::trunc(q[i].y)};
  }
  auto held = [](double v, int top) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(top)));
  };
  const int xmin = held(std::floor(x0), w - 1), xmax = held(std::ceil(x1), w - 1);
  const int ymin = held(std::floor(y0), h - 1), ymax = held(std::ceil(y1), h - 1);
  double sum = 0;
  size_t count = 0;
  for (int y = ymin; y <= ymax; ++y) {
    for (int x = xmin; x <= xmax; ++x) {
      if (!InsideQuad(x, y, 0.5, t)) continue;
      sum += map[static_cast<size_t>(y) * w + x];
      ++count;
    }
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

std::vector<DetBox> DbPost(std::span<const float> map, int w, int h, double thresh,
                           double box_thresh, double unclip_ratio) {
  const std::vector<uint8_t> mask = DilatedMask(map, w, h, thresh);
  std::vector<DetBox> boxes;
  for (const std::vector<Point>& region : Regions(mask, w, h)) {
    if (boxes.size() >= kMaxBoxes) break;
    const RotRect rect = MinAreaRect(ConvexHull(region));
    const auto [quad, side] = MiniBox(rect);
    if (side < 3) continue;
    const double score = ScoreFast(map, w, h, quad);
    if (!(score >= box_thresh)) continue;  // a map of NaN scores nothing
    const auto [grown, grown_side] =
        MiniBox(rect.Grow(rect.Area() * unclip_ratio / rect.Perimeter()));
    if (grown_side < 5) continue;
    boxes.push_back({grown, score});
  }
  return boxes;
}

Quad Clockwise(const Quad& q) {
  Quad p = q;
  std::stable_sort(p.begin(), p.end(), [](Point a, Point b) { return a.x < b.x; });
  // Of each pair, the smaller y is on top; on equal y the earlier one.
  auto top_first = [](Point a, Point b) { return b.y < a.y ? std::pair{b, a} : std::pair{a, b}; };
  const auto [tl, bl] = top_first(p[0], p[1]);
  const auto [tr, br] = top_first(p[2], p[3]);
  return {tl, tr, br, bl};
}

void SortBoxes(std::vector<DetBox>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const DetBox& a, const DetBox& b) { return a.q[0].y < b.q[0].y; });
  std::vector<std::pair<int, size_t>> keys(boxes.size());
  int line = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (i > 0 && boxes[i].q[0].y - boxes[i - 1].q[0].y >= 10) ++line;
    keys[i] = {line, i};
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return boxes[a.second].q[0].x < boxes[b.second].q[0].x;
  });
  std::vector<DetBox> sorted;
  sorted.reserve(boxes.size());
  for (const auto& k : keys) sorted.push_back(boxes[k.second]);
  boxes = std::move(sorted);
}

std::vector<DetBox> PlaceBoxes(const std::vector<DetBox>& boxes, int w, int h, int rw, int rh) {
  std::vector<DetBox> kept;
  for (const DetBox& b : boxes) {
    Quad q;
    for (size_t i = 0; i < 4; ++i) {
      q[i] = {std::clamp(std::round(b.q[i].x / w * rw), 0.0, static_cast<double>(rw)),
              std::clamp(std::round(b.q[i].y / h * rh), 0.0, static_cast<double>(rh))};
    }
    q = Clockwise(q);
    for (Point& p : q) {
      p = {std::trunc(std::clamp(p.x, 0.0, rw - 1.0)), std::trunc(std::clamp(p.y, 0.0, rh - 1.0))};
    }
    if (std::trunc(std::hypot(q[1].x - q[0].x, q[1].y - q[0].y)) <= 3 ||
        std::trunc(std::hypot(q[3].x - q[0].x, q[3].y - q[0].y)) <= 3) {
      continue;
    }
    kept.push_back({q, b.score});
  }
  SortBoxes(kept);
  return kept;
}

}  // namespace tavry::ocr
