#include "ocr/db_post.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "ocr/line_pieces.h"

namespace tavry::ocr {

namespace {

// Mask a pixel when it or its left, upper or upper-left neighbour is above the threshold.
std::vector<uint8_t> DilatedMask(std::span<const float> map, int w, int h, double thresh) {
  std::vector<uint8_t> set(map.size()), out(map.size());
  for (size_t i = 0; i < map.size(); ++i) set[i] = map[i] > thresh ? 1 : 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* cur = &set[static_cast<size_t>(y) * w];
    uint8_t* o = &out[static_cast<size_t>(y) * w];
    o[0] = cur[0];
    for (int x = 1; x < w; ++x) o[x] = cur[x] | cur[x - 1];
    if (y == 0) continue;
    const uint8_t* up = cur - w;
    o[0] |= up[0];
    for (int x = 1; x < w; ++x) o[x] |= up[x] | up[x - 1];
  }
  return out;
}

// A row's maximal stretch of set pixels, x0..x1 inclusive.
struct Run {
  int y, x0, x1;
};

// The runs of a mask in scan order, each with its 8-connected region (numbered in scan order of
// the regions' first pixels).
struct LabelledRuns {
  std::vector<Run> runs;
  std::vector<size_t> region;
  size_t regions = 0;
};

// The next set pixel of a row from x on, or w: eight unset bytes are passed over at a time.
int NextSet(const uint8_t* row, int x, int w) {
  while (x + 8 <= w) {
    uint64_t word;
    std::memcpy(&word, row + x, 8);
    if (word != 0) break;
    x += 8;
  }
  while (x < w && !row[x]) ++x;
  return x;
}

// Runs joined with the runs they touch in the row above (a union of runs) give the same regions
// as a flood from a stack, in the same order, at a fraction of the cost.
LabelledRuns LabelRuns(std::span<const uint8_t> mask, int w, int h) {
  LabelledRuns lr;
  std::vector<Run>& runs = lr.runs;
  std::vector<size_t> parent;
  auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  size_t above = 0, above_end = 0;  // the runs of the row before
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &mask[static_cast<size_t>(y) * w];
    const size_t first = runs.size();
    for (int x = NextSet(row, 0, w); x < w; x = NextSet(row, x, w)) {
      const int x0 = x;
      while (x < w && row[x]) ++x;
      const size_t me = runs.size();
      runs.push_back({y, x0, x - 1});
      parent.push_back(me);
      while (above < above_end && runs[above].x1 < x0 - 1) ++above;
      for (size_t k = above; k < above_end && runs[k].x0 <= x; ++k) {
        const size_t a = root(k), b = root(me);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
    above = first, above_end = runs.size();
  }
  // A region's root is its earliest run, so numbering roots as they come follows scan order.
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> number(runs.size(), kNone);
  lr.region.resize(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t r = root(i);
    if (number[r] == kNone) number[r] = lr.regions++;
    lr.region[i] = number[r];
  }
  return lr;
}

// Each region's first and last pixel of every row it spans, in scan order: both are boundary
// pixels, and the hull of a region is the hull of these row ends, so the rest need not be found.
std::vector<std::vector<Point>> RegionRowEnds(const LabelledRuns& lr) {
  std::vector<std::vector<Point>> ends(lr.regions);
  for (size_t i = 0; i < lr.runs.size(); ++i) {
    const Run& run = lr.runs[i];
    std::vector<Point>& e = ends[lr.region[i]];
    const double y = run.y;
    // A region's runs in one row come one after another, left to right.
    if (!e.empty() && e.back().y == y) {
      if (e.size() >= 2 && e[e.size() - 2].y == y) e.pop_back();
      e.push_back({static_cast<double>(run.x1), y});
      continue;
    }
    e.push_back({static_cast<double>(run.x0), y});
    if (run.x1 != run.x0) e.push_back({static_cast<double>(run.x1), y});
  }
  return ends;
}

// A quad's edges with the tolerance scaled by their lengths, measured once for the many points
// tested against it. Comparing the signed distance times the length with the tolerance times
// the length decides as the division does for the whole-pixel quads scored here: the two sides
// then differ by far more than a rounding.
class QuadEdges {
 public:
  QuadEdges(const Quad& q, double tolerance) {
    for (size_t i = 0; i < 4; ++i) {
      const Point a = q[i], b = q[(i + 1) % 4];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // An edge of no length marks no side.
      edges_[i] = len == 0 ? Edge{0, 0, 0, 0, std::numeric_limits<double>::infinity()}
                           : Edge{a.x, a.y, b.x - a.x, b.y - a.y, tolerance * len};
    }
  }
  // Inside, whatever the winding, unless the point lies beyond the tolerance on both sides.
  bool Inside(double x, double y) const {
    bool plus = false, minus = false;
    for (const Edge& e : edges_) {
      const double s = (y - e.y) * e.dx - (x - e.x) * e.dy;
      plus |= s > e.reach;
      minus |= s < -e.reach;
    }
    return !(plus && minus);
  }

  // Along a row from (x, y), for offsets 0..n − 1: some edge marks one side for offsets below
  // plus_until or from plus_from on, and the other side below minus_until or from minus_from.
  // With whole-pixel corners and points every value is a whole number, so each edge's distance
  // is exact and monotone along the row, and the flips are found exactly.
  struct Flips {
    int plus_until = 0, plus_from = 0, minus_until = 0, minus_from = 0;
  };
  Flips FlipsAlong(double x, double y, int n) const {
    Flips f{0, n, 0, n};
    for (const Edge& e : edges_) {
      const double s0 = (y - e.y) * e.dx - (x - e.x) * e.dy;
      Mark(
          s0, e.dy, n, e.reach, [&](double s) { return s > e.reach; }, f.plus_until, f.plus_from);
      Mark(
          s0, e.dy, n, -e.reach, [&](double s) { return s < -e.reach; }, f.minus_until,
          f.minus_from);
    }
    return f;
  }

 private:
  // Widens [0, until) or [from, n) by the offsets k where holds(s0 − k·dy), a test against
  // `bound`.
  template <typename Test>
  static void Mark(double s0, double dy, int n, double bound, Test holds, int& until, int& from) {
    auto at = [&](int k) { return holds(s0 - k * dy); };
    if (dy == 0) {
      if (at(0)) until = n;
      return;
    }
    // The first offset where the test changes, from an estimate put right by exact steps.
    const bool head = at(0);
    double guess = std::ceil((s0 - bound) / dy);
    if (!std::isfinite(guess)) guess = 0;
    int k = static_cast<int>(std::clamp(guess, 0.0, static_cast<double>(n)));
    while (k > 0 && at(k - 1) != head) --k;
    while (k < n && at(k) == head) ++k;
    if (head) {
      until = std::max(until, k);
    } else {
      from = std::min(from, k);
    }
  }

  struct Edge {
    double x, y, dx, dy, reach;
  };
  std::array<Edge, 4> edges_{};
};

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
  const LabelledRuns lr = LabelRuns(mask, w, h);
  std::vector<std::vector<Point>> regions(lr.regions);
  auto set = [&](int x, int y) {
    return y >= 0 && y < h && mask[static_cast<size_t>(y) * w + x] != 0;
  };
  for (size_t i = 0; i < lr.runs.size(); ++i) {
    const Run& run = lr.runs[i];
    std::vector<Point>& points = regions[lr.region[i]];
    // Run ends have an unset neighbour beside them; between them, one above or below.
    for (int x = run.x0; x <= run.x1; ++x) {
      const bool interior = x > run.x0 && x < run.x1 && set(x, run.y - 1) && set(x, run.y + 1);
      if (!interior) points.push_back({static_cast<double>(x), static_cast<double>(run.y)});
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
  return QuadEdges(q, tolerance).Inside(x, y);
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
  const QuadEdges edges(t, 0.5);
  double sum = 0;
  size_t count = 0;
  const int n = xmax - xmin + 1;
  for (int y = ymin; y <= ymax; ++y) {
    const float* row = &map[static_cast<size_t>(y) * w + xmin];
    // Between the points where some edge's test flips, every pixel is in or out alike; the sum
    // still runs left to right, as pixel by pixel.
    const QuadEdges::Flips f = edges.FlipsAlong(xmin, y, n);
    std::array<int, 6> cuts = {0, f.plus_until, f.plus_from, f.minus_until, f.minus_from, n};
    std::sort(cuts.begin(), cuts.end());
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      const int k = cuts[c], end = cuts[c + 1];
      if (k == end) continue;
      const bool plus = k < f.plus_until || k >= f.plus_from;
      const bool minus = k < f.minus_until || k >= f.minus_from;
      if (plus && minus) continue;
      for (int x = k; x < end; ++x) sum += row[x];
      count += static_cast<size_t>(end - k);
    }
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

std::vector<DetBox> DbPost(std::span<const float> map, int w, int h, double thresh,
                           double box_thresh, double unclip_ratio) {
  const std::vector<uint8_t> mask = DilatedMask(map, w, h, thresh);
  std::vector<DetBox> boxes;
  for (const std::vector<Point>& region : RegionRowEnds(LabelRuns(mask, w, h))) {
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
    if (i > 0 && !SameRow(boxes[i - 1].q, boxes[i].q)) ++line;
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
