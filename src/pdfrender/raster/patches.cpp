// Coons and tensor-product patches: each split recursively, tracking the exact parametric place of
// every sub-patch so that its corner colours come bilinearly from the patch's own, until it is
// small, its colours are close, or the depth limit is reached; then its outline is filled flat.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "pdfrender/raster/filler.h"

namespace tavry::pdfrender::raster {
namespace {

// Each level doubles sx and sy at most once, so both stay within 2^24. BiInterpol multiplies a
// difference below 2^32 by such a number, and the product fits an int64_t.
constexpr int kMaxDepth = 24;
constexpr int kCloseColors = 4;

using Color = std::array<int32_t, 3>;
// P[i][j]: i the row (first index), j the column (second).
using Grid = std::array<std::array<Point, 4>, 4>;

Point Mid(Point a, Point b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// de Casteljau at one half of the cubic q0..q3: the first half into a, the second into b.
void Halve(Point q0, Point q1, Point q2, Point q3, std::array<Point, 4>& a,
           std::array<Point, 4>& b) {
  // The cubic 0, 3, 6, 9 gives m012 = 3, m123 = 6 and m = 4.5, so a is 0, 1.5, 3, 4.5 and b is
  // 4.5, 6, 7.5, 9. Both halves hold the same m and join exactly there.
  const Point m01 = Mid(q0, q1), m12 = Mid(q1, q2), m23 = Mid(q2, q3);
  const Point m012 = Mid(m01, m12), m123 = Mid(m12, m23), m = Mid(m012, m123);
  a = {q0, m01, m012, m};
  b = {m, m123, m23, q3};
}

// Split in the second index: each row halved.
std::pair<Grid, Grid> SubdivideVertical(const Grid& g) {
  Grid a, b;
  for (int i = 0; i < 4; ++i) Halve(g[i][0], g[i][1], g[i][2], g[i][3], a[i], b[i]);
  return {a, b};
}

// Split in the first index: each column halved.
std::pair<Grid, Grid> SubdivideHorizontal(const Grid& g) {
  Grid a, b;
  for (int j = 0; j < 4; ++j) {
    std::array<Point, 4> ca, cb;
    Halve(g[0][j], g[1][j], g[2][j], g[3][j], ca, cb);
    for (int i = 0; i < 4; ++i) a[i][j] = ca[i], b[i][j] = cb[i];
  }
  return {a, b};
}

struct Box {
  float lx, hx, ly, hy;
};

Box ControlBox(const Grid& g) {
  Box b{g[0][0].x, g[0][0].x, g[0][0].y, g[0][0].y};
  for (const auto& row : g) {
    for (Point q : row) {
      b.lx = std::min(b.lx, q.x), b.hx = std::max(b.hx, q.x);
      b.ly = std::min(b.ly, q.y), b.hy = std::max(b.hy, q.y);
    }
  }
  return b;
}

bool OffImage(const Box& b, const Image& img) {
  return b.hx <= 0 || b.lx >= float(img.width) || b.hy <= 0 || b.ly >= float(img.height);
}

int Distance(const Color& a, const Color& b) {
  int64_t d = 0;
  for (int k = 0; k < 3; ++k) d = std::max<int64_t>(d, std::abs(int64_t(a[k]) - b[k]));
  return int(std::min<int64_t>(d, std::numeric_limits<int>::max()));
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The colour at parameter (x / sx, y / sy) of the patch, in integers; nothing when it cannot be
// computed.
std::optional<Color> BiInterpol(const std::array<Color, 4>& c, int64_t x, int64_t y, int64_t sx,
                                int64_t sy) {
  if (sx == 0 || sy == 0) return std::nullopt;
  Color out;
  for (int k = 0; k < 3; ++k) {
    // First along x on the two edges c0 to c3 and c1 to c2, then along y between the results.
    // Division truncates toward zero, so a midpoint depends on direction: from 0 to 255 it is 127,
    // from 255 to 0 it is 128.
    const int64_t a = c[0][k] + (int64_t(c[3][k]) - c[0][k]) * x / sx;
    const int64_t b = c[1][k] + (int64_t(c[2][k]) - c[1][k]) * x / sx;
    if (!FitsInt32(a) || !FitsInt32(b)) return std::nullopt;
    const int64_t v = a + (b - a) * y / sy;
    if (!FitsInt32(v)) return std::nullopt;
    out[k] = int32_t(v);
  }
  return out;
}

// A vertex colour as the patch keeps it: 255 times each channel, or the table index.
int32_t Channel(float v) {
  if (std::isnan(v)) return 0;
  // 2147483520 is the largest float below 2^31. The int32_t maximum would round up to 2^31 as a
  // float, and converting that is undefined.
  return int32_t(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

// Holds what stays the same over a patch's recursion, so Draw passes down only geometry and
// integers. One Drawer serves the whole mesh, and its Filler is reused from fill to fill.
class Drawer {
 public:
  explicit Drawer(Painter& p) : p_(p) {}

  void Patch(const Grid& g, const std::array<Color, 4>& colors) {
    colors_ = colors;
    Draw(1, 1, 0, 0, 0, g);
  }

 private:
  // Draws cell (left, bottom) of an sx × sy grid over the patch's parameter square; left goes with
  // the first index of g, bottom with the second. Cell (1, 0) of 2 × 1, split in the second index,
  // becomes (1, 0) and (1, 1) of 2 × 2. Corner colours come afresh from these integers, so no
  // rounding builds up with depth.
  void Draw(int64_t sx, int64_t sy, int64_t left, int64_t bottom, int depth, const Grid& g) {
    if (p_.Exhausted()) return;
    const Box box = ControlBox(g);
    if (OffImage(box, p_.img)) return;
    // Past the sub-patch budget, whatever is left of the mesh is filled flat.
    bool final = (box.hx - box.lx < 2 && box.hy - box.ly < 2) || depth >= kMaxDepth;
    // Sub-patches off the image have returned by now and cost nothing. With a budget of 10 the
    // eleventh to get here brings the count to -1; the reset to 0 makes each later one final too.
    // Painting goes on, as Exhausted also needs the pixels to be at 0.
    if (--p_.subpatches_left < 0) {
      p_.subpatches_left = 0;
      p_.reached = true;
      final = true;
    }
    const std::optional<Color> k00 = BiInterpol(colors_, left, bottom, sx, sy);
    if (!k00) return;
    if (!final) {
      const auto k01 = BiInterpol(colors_, left, bottom + 1, sx, sy);
      const auto k11 = BiInterpol(colors_, left + 1, bottom + 1, sx, sy);
      const auto k10 = BiInterpol(colors_, left + 1, bottom, sx, sy);
      if (!k01 || !k11 || !k10) return;
      // Corner colours 0, 0, 255, 255 give d_bottom and d_top 255 but d_left and d_right 0: the
      // colour changes along the first index only, so only that index is split.
      const int d_bottom = Distance(*k10, *k00), d_left = Distance(*k01, *k00);
      const int d_top = Distance(*k01, *k11), d_right = Distance(*k11, *k10);
      const bool bottom_top = d_bottom < kCloseColors && d_top < kCloseColors;
      const bool left_right = d_left < kCloseColors && d_right < kCloseColors;
      if (!(bottom_top && left_right)) {
        if (bottom_top) {
          auto [a, b] = SubdivideVertical(g);
          Draw(sx, 2 * sy, left, 2 * bottom, depth + 1, a);
          Draw(sx, 2 * sy, left, 2 * bottom + 1, depth + 1, b);
        } else if (left_right) {
          auto [a, b] = SubdivideHorizontal(g);
          Draw(2 * sx, sy, 2 * left, bottom, depth + 1, a);
          Draw(2 * sx, sy, 2 * left + 1, bottom, depth + 1, b);
        } else {
          // The last letter tells the half of the first index, the one before it the half of the
          // second: ab is high in the first, low in the second. Fills paint every pixel they
          // touch, so neighbours overlap at their borders and the order of these calls decides
          // whose colour stays.
          auto [a, b] = SubdivideVertical(g);
          auto [aa, ab] = SubdivideHorizontal(a);
          auto [ba, bb] = SubdivideHorizontal(b);
          Draw(2 * sx, 2 * sy, 2 * left, 2 * bottom, depth + 1, aa);
          Draw(2 * sx, 2 * sy, 2 * left, 2 * bottom + 1, depth + 1, ba);
          Draw(2 * sx, 2 * sy, 2 * left + 1, 2 * bottom, depth + 1, ab);
          Draw(2 * sx, 2 * sy, 2 * left + 1, 2 * bottom + 1, depth + 1, bb);
        }
        return;
      }
    }
    // The colour is that of the low corner, not a mean: a patch 1.5 pixels across with corners 60,
    // 250, 250, 250 comes out as 60.
    Fill(g, *k00);
  }

  void Fill(const Grid& g, const Color& k) {
    int r = k[0], gr = k[1], b = k[2];
    if (p_.table) {
      const auto& e = (*p_.table)[size_t(std::clamp(k[0], 0, 255))];
      r = e[0], gr = e[1], b = e[2];
    }
    // Four cubics end to end round the grid's edge: cubic c takes entries 3c to 3c + 3 and shares
    // its ends with its neighbours. The first point comes again as the last, closing the outline.
    const Point boundary[13] = {g[0][0], g[0][1], g[0][2], g[0][3], g[1][3], g[2][3], g[3][3],
                                g[3][2], g[3][1], g[3][0], g[2][0], g[1][0], g[0][0]};
    std::vector<Point>& pts = filler_.Outline();
    pts.clear();
    pts.push_back(boundary[0]);
    for (int c = 0; c < 4; ++c) {
      const Point p0 = boundary[3 * c], p1 = boundary[3 * c + 1], p2 = boundary[3 * c + 2],
                  p3 = boundary[3 * c + 3];
      for (int k8 = 1; k8 <= 8; ++k8) {
        const float t = float(k8) / 8, u = 1 - t;
        const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        pts.push_back({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                       w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
      }
    }
    filler_.Paint(p_, r, gr, b);
  }

  Painter& p_;
  Filler filler_;
  std::array<Color, 4> colors_{};
};

// Coons interior control points from the boundary.
void CoonsInterior(Grid& g) {
  const float k = 1.0f / 9;
  // p00 is the corner nearest the wanted point. The weights -4, 12, -4, 6 and -1 add up to 9, so
  // with k the interior moves along when the boundary is shifted. Where x equals the first index,
  // g[1][1].x is (6 - 6 + 12 - 3) / 9 = 1.
  auto f = [k](Point p00, Point p01, Point p10, Point p03, Point p30, Point p31, Point p13,
               Point p33) {
    auto axis = [&](float Point::*m) {
      return (-4 * (p00.*m) + 6 * ((p01.*m) + (p10.*m)) - 2 * ((p03.*m) + (p30.*m)) +
              3 * ((p31.*m) + (p13.*m)) - (p33.*m)) *
             k;
    };
    return Point{axis(&Point::x), axis(&Point::y)};
  };
  g[1][1] = f(g[0][0], g[0][1], g[1][0], g[0][3], g[3][0], g[3][1], g[1][3], g[3][3]);
  g[1][2] = f(g[0][3], g[0][2], g[1][3], g[0][0], g[3][3], g[3][2], g[1][0], g[3][0]);
  g[2][1] = f(g[3][0], g[3][1], g[2][0], g[3][3], g[0][0], g[0][1], g[2][3], g[0][3]);
  g[2][2] = f(g[3][3], g[3][2], g[2][3], g[3][0], g[0][3], g[0][2], g[2][0], g[0][0]);
}

// Boundary slots in stream order, then type 7's interior points.
constexpr std::array<std::pair<int, int>, 16> kSlots = {{{0, 0},
                                                         {0, 1},
                                                         {0, 2},
                                                         {0, 3},
                                                         {1, 3},
                                                         {2, 3},
                                                         {3, 3},
                                                         {3, 2},
                                                         {3, 1},
                                                         {3, 0},
                                                         {2, 0},
                                                         {1, 0},
                                                         {1, 1},
                                                         {1, 2},
                                                         {2, 2},
                                                         {2, 1}}};

}  // namespace

void Patches(Painter& p, shading::MeshReader& r, int type) {
  const int points = type == 6 ? 12 : 16;
  std::array<Point, 16> slots{};
  std::array<Color, 4> colors{};
  Drawer drawer(p);
  for (int n = 0; n < shading::kMaxPatches && !r.AtEnd() && r.CanReadFlag(); ++n) {
    if (p.Exhausted() || p.Cancelled()) return;
    const int flag = r.ReadFlag();
    int point_from = 0, color_from = 0;
    if (flag != 0) {
      // Flag 2 takes slots 6 to 9, the edge P[3][3] to P[3][0], and colours 2 and 3. Flag 3 needs
      // the copies: its last point is old slot 0 and its second colour old colour 0, both
      // overwritten by then.
      const std::array<Point, 16> old = slots;
      const std::array<Color, 4> old_colors = colors;
      for (int k = 0; k < 4; ++k) slots[size_t(k)] = old[size_t((3 * flag + k) % 12)];
      colors[0] = old_colors[size_t(flag)];
      colors[1] = old_colors[size_t((flag + 1) % 4)];
      point_from = 4, color_from = 2;
    }
    for (int k = point_from; k < points && r.CanReadCoords(); ++k) {
      auto [x, y] = r.ReadCoords();
      slots[size_t(k)] = {x, y};
    }
    for (int k = color_from; k < 4 && r.CanReadColor(); ++k) {
      auto [cr, cg, cb] = r.ReadColor();
      // With a table only the first value counts, as an unscaled index, and the zeros keep the
      // other channels out of Distance. Without one, 0.5 is kept as 127.
      colors[size_t(k)] = p.table ? Color{Channel(cr), 0, 0}
                                  : Color{Channel(255 * cr), Channel(255 * cg), Channel(255 * cb)};
    }
    Box stored{slots[0].x, slots[0].x, slots[0].y, slots[0].y};
    for (int k = 1; k < points; ++k) {
      stored.lx = std::min(stored.lx, slots[size_t(k)].x);
      stored.hx = std::max(stored.hx, slots[size_t(k)].x);
      stored.ly = std::min(stored.ly, slots[size_t(k)].y);
      stored.hy = std::max(stored.hy, slots[size_t(k)].y);
    }
    // The skipped patch has already replaced slots and colors, so the next one can still join its
    // edge.
    if (OffImage(stored, p.img)) continue;
    Grid g;
    for (int k = 0; k < points; ++k)
      g[kSlots[size_t(k)].first][kSlots[size_t(k)].second] = slots[size_t(k)];
    if (type == 6) CoonsInterior(g);
    drawer.Patch(g, colors);
  }
}

}  // namespace tavry::pdfrender::raster
