#include "ocr/db_post.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace tavry::ocr {
namespace {

struct Map {
  int w, h;
  std::vector<float> v;
  Map(int w_, int h_) : w(w_), h(h_), v(static_cast<size_t>(w_) * h_) {}
  void Fill(int x0, int y0, int bw, int bh, float p) {
    for (int y = y0; y < y0 + bh; ++y) {
      for (int x = x0; x < x0 + bw; ++x) v[static_cast<size_t>(y) * w + x] = p;
    }
  }
  std::vector<DetBox> Post(double box_thresh = 0.5) const {
    return DbPost(v, w, h, 0.3, box_thresh, 1.6);
  }
};

TEST(DbPostTest, BlockBecomesItsGrownRectangle) {
  Map m(60, 40);
  m.Fill(10, 10, 20, 10, 0.9f);
  std::vector<uint8_t> mask(m.v.size());
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = m.v[i] > 0.3f;
  // The dilation grows the block one pixel right and down: 21×11 pixels, corners 20 and 10 apart.
  std::vector<uint8_t> dilated(mask.size());
  for (int y = 10; y <= 20; ++y) {
    for (int x = 10; x <= 30; ++x) dilated[static_cast<size_t>(y) * 60 + x] = 1;
  }
  const std::vector<std::vector<Point>> regions = Regions(dilated, 60, 40);
  ASSERT_EQ(regions.size(), 1u);
  const RotRect rect = MinAreaRect(ConvexHull(regions[0]));
  EXPECT_NEAR(std::max(rect.hu, rect.hv), 10, 1e-9);
  EXPECT_NEAR(std::min(rect.hu, rect.hv), 5, 1e-9);
  const auto [quad, side] = MiniBox(rect);
  EXPECT_NEAR(side, 10, 1e-9);
  EXPECT_NEAR(ScoreFast(m.v, 60, 40, quad), 0.9f * 200 / 231, 1e-6);

  const std::vector<DetBox> boxes = m.Post();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].score, 0.9f * 200 / 231, 1e-6);
  const double d = 200 * 1.6 / 60;
  EXPECT_NEAR(boxes[0].q[0].x, 10 - d, 1e-9);
  EXPECT_NEAR(boxes[0].q[0].y, 10 - d, 1e-9);
  EXPECT_NEAR(boxes[0].q[2].x, 30 + d, 1e-9);
  EXPECT_NEAR(boxes[0].q[2].y, 20 + d, 1e-9);
  // A score equal to the box threshold is kept; just above it drops the box.
  EXPECT_EQ(m.Post(boxes[0].score).size(), 1u);
  EXPECT_EQ(m.Post(boxes[0].score + 1e-9).size(), 0u);
}

TEST(DbPostTest, DroppedMaps) {
  Map empty(30, 30);
  empty.Fill(0, 0, 30, 30, 0.3f);  // at the threshold is not above it
  EXPECT_TRUE(empty.Post().empty());
  Map stroke(60, 30);
  stroke.Fill(5, 10, 40, 2, 0.9f);  // 3 pixels thick after the dilation: short side 2
  EXPECT_TRUE(stroke.Post().empty());
  Map nan(20, 20);
  nan.Fill(2, 2, 12, 12, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(nan.Post().empty());
}

TEST(DbPostTest, AtMostAThousandBoxes) {
  // 1,100 separate 6×6 blocks, 8 pixels apart.
  Map m(8 * 50, 8 * 22);
  for (int j = 0; j < 22; ++j) {
    for (int i = 0; i < 50; ++i) m.Fill(8 * i, 8 * j, 6, 6, 0.9f);
  }
  const std::vector<DetBox> boxes = m.Post();
  ASSERT_EQ(boxes.size(), kMaxBoxes);
  // The scan order stops after the 1000th region: the twentieth row of blocks, not the last.
  EXPECT_LT(boxes.back().q[0].y, 8 * 20);
}

TEST(DbPostTest, RegionsKeepOnlyBoundaryPixels) {
  std::vector<uint8_t> mask(25, 1);
  const std::vector<std::vector<Point>> regions = Regions(mask, 5, 5);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].size(), 16u);
  // Diagonal neighbours join; a gap of one pixel does not.
  std::vector<uint8_t> diag = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(Regions(diag, 3, 3).size(), 1u);
  std::vector<uint8_t> apart = {1, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Regions(apart, 3, 3).size(), 2u);
}

// The regions as a flood from a stack finds them, each point set sorted.
std::vector<std::vector<std::pair<int, int>>> FloodRegions(const std::vector<uint8_t>& mask, int w,
                                                           int h) {
  std::vector<uint8_t> seen(mask.size());
  std::vector<std::vector<std::pair<int, int>>> out;
  auto set = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < w && y < h && mask[static_cast<size_t>(y) * w + x];
  };
  for (int sy = 0; sy < h; ++sy) {
    for (int sx = 0; sx < w; ++sx) {
      if (!set(sx, sy) || seen[static_cast<size_t>(sy) * w + sx]) continue;
      auto& points = out.emplace_back();
      std::vector<std::pair<int, int>> stack{{sx, sy}};
      seen[static_cast<size_t>(sy) * w + sx] = 1;
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const bool interior = x > 0 && y > 0 && x < w - 1 && y < h - 1 && set(x - 1, y) &&
                              set(x + 1, y) && set(x, y - 1) && set(x, y + 1);
        if (!interior) points.push_back({x, y});
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            if (!set(x + dx, y + dy) || seen[static_cast<size_t>(y + dy) * w + x + dx]) continue;
            seen[static_cast<size_t>(y + dy) * w + x + dx] = 1;
            stack.push_back({x + dx, y + dy});
          }
        }
      }
      std::sort(points.begin(), points.end());
    }
  }
  return out;
}

TEST(DbPostTest, RegionsEqualAFloodFill) {
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 30);
    const unsigned density = 2 + rng() % 6;  // of 8
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    for (uint8_t& m : mask) m = rng() % 8 < density;
    std::vector<std::vector<std::pair<int, int>>> ours;
    for (const std::vector<Point>& r : Regions(mask, w, h)) {
      auto& points = ours.emplace_back();
      for (const Point& p : r) points.push_back({static_cast<int>(p.x), static_cast<int>(p.y)});
      ASSERT_TRUE(std::is_sorted(
          r.begin(), r.end(), [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }));
      std::sort(points.begin(), points.end());
    }
    ASSERT_EQ(ours, FloodRegions(mask, w, h)) << round;
  }
}

// DbPost as its steps spell it out, over every boundary pixel of each region.
std::vector<DetBox> ReferencePost(const std::vector<float>& map, int w, int h) {
  std::vector<uint8_t> mask(map.size()), dilated(map.size());
  for (size_t i = 0; i < map.size(); ++i) mask[i] = map[i] > 0.3f;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto m = [&](int dx, int dy) {
        return x - dx >= 0 && y - dy >= 0 && mask[static_cast<size_t>(y - dy) * w + x - dx];
      };
      dilated[static_cast<size_t>(y) * w + x] = m(0, 0) || m(1, 0) || m(0, 1) || m(1, 1);
    }
  }
  std::vector<DetBox> boxes;
  for (const std::vector<Point>& region : Regions(dilated, w, h)) {
    const RotRect rect = MinAreaRect(ConvexHull(region));
    const auto [quad, side] = MiniBox(rect);
    if (side < 3) continue;
    const double score = ScoreFast(map, w, h, quad);
    if (score < 0.5) continue;
    const auto [grown, grown_side] = MiniBox(rect.Grow(rect.Area() * 1.6 / rect.Perimeter()));
    if (grown_side < 5) continue;
    boxes.push_back({grown, score});
  }
  return boxes;
}

TEST(DbPostTest, EqualsItsStepsOnRandomBlobs) {
  std::mt19937 rng(5);
  for (int round = 0; round < 100; ++round) {
    Map m(120, 80);
    for (int blobs = 0; blobs < 12; ++blobs) {
      const int x = static_cast<int>(rng() % 110), y = static_cast<int>(rng() % 70);
      m.Fill(x, y, 1 + static_cast<int>(rng() % (120 - x)), 1 + static_cast<int>(rng() % 10),
             0.4f + static_cast<float>(rng() % 60) / 100);
    }
    for (size_t i = 0; i < m.v.size(); i += 1 + rng() % 40) m.v[i] = 0;  // holes and ragged edges
    const std::vector<DetBox> ours = m.Post(), want = ReferencePost(m.v, m.w, m.h);
    ASSERT_EQ(ours.size(), want.size()) << round;
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].score, want[i].score) << round;
      for (size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(ours[i].q[k].x, want[i].q[k].x) << round;
        ASSERT_EQ(ours[i].q[k].y, want[i].q[k].y) << round;
      }
    }
  }
}

TEST(DbPostTest, MinAreaRectOfFewPoints) {
  EXPECT_EQ(MinAreaRect({}).Area(), 0);
  const RotRect one = MinAreaRect({{3, 4}});
  EXPECT_EQ(one.centre.x, 3);
  EXPECT_EQ(one.u.x, 1);
  const RotRect same = MinAreaRect({{3, 4}, {3, 4}});
  EXPECT_EQ(same.u.x, 0);
  EXPECT_EQ(same.u.y, 0);
}

TEST(DbPostTest, ScoreFastIsTheMeanInsideTheQuad) {
  // Against the pixel-by-pixel definition, on quads of any shape and winding, partly outside.
  std::mt19937 rng(21);
  std::uniform_real_distribution<double> coord(-10, 70);
  Map m(60, 50);
  for (float& v : m.v) v = static_cast<float>(rng() % 1000) / 1000;
  for (int round = 0; round < 2000; ++round) {
    Quad q;
    for (Point& p : q) p = {coord(rng), coord(rng)};
    if (round % 3 == 0) q[2] = q[1];  // an edge of no length
    double sum = 0;
    size_t count = 0;
    Quad t = q;
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (Point& p : t) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y),
      y1 = std::max(y1, p.y);
      p = {std::trunc(p.x), std::trunc(p.y)};
    }
    const int xa = std::clamp(static_cast<int>(std::floor(x0)), 0, 59);
    const int xb = std::clamp(static_cast<int>(std::ceil(x1)), 0, 59);
    const int ya = std::clamp(static_cast<int>(std::floor(y0)), 0, 49);
    const int yb = std::clamp(static_cast<int>(std::ceil(y1)), 0, 49);
    for (int y = ya; y <= yb; ++y) {
      for (int x = xa; x <= xb; ++x) {
        if (!InsideQuad(x, y, 0.5, t)) continue;
        sum += m.v[static_cast<size_t>(y) * 60 + x];
        ++count;
      }
    }
    ASSERT_EQ(ScoreFast(m.v, 60, 50, q), count == 0 ? 0 : sum / static_cast<double>(count))
        << round;
  }
}

TEST(DbPostTest, InsideQuadEitherWinding) {
  const Quad cw{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  const Quad ccw{{cw[0], cw[3], cw[2], cw[1]}};
  for (const Quad& q : {cw, ccw}) {
    EXPECT_TRUE(InsideQuad(5, 5, 0.5, q));
    EXPECT_TRUE(InsideQuad(10.4, 5, 0.5, q));
    EXPECT_FALSE(InsideQuad(10.6, 5, 0.5, q));
  }
}

DetBox BoxAt(double x, double y, double w, double h) {
  return {{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}}, 0.9};
}

TEST(PlaceBoxesTest, LinesAndReadingOrder) {
  const struct {
    double dy;
    bool same_line;
  } cases[] = {{9, true}, {10, false}};
  for (const auto& c : cases) {
    // The right box is the lower one: on one line it still reads second.
    std::vector<DetBox> boxes = {BoxAt(50, 10 + c.dy, 20, 20), BoxAt(10, 10, 20, 20),
                                 BoxAt(10, 100, 20, 20)};
    SortBoxes(boxes);
    EXPECT_EQ(boxes[0].q[0].x, 10) << c.dy;
    EXPECT_EQ(boxes[1].q[0].x, 50) << c.dy;
    EXPECT_EQ(boxes[2].q[0].y, 100) << c.dy;
  }
  std::vector<DetBox> tie = {BoxAt(10, 10, 20, 20), BoxAt(10, 10, 30, 20)};
  tie[0].score = 1;
  SortBoxes(tie);
  EXPECT_EQ(tie[0].score, 1);
}

TEST(PlaceBoxesTest, SmallBoxesDroppedAndEdgesHeld) {
  // Map and raster of one size: the corners stay where they are.
  const std::vector<DetBox> placed = PlaceBoxes(
      {BoxAt(10, 10, 4, 4), BoxAt(30, 10, 3, 8), BoxAt(90, 40, 30, 30)}, 100, 50, 100, 50);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].q[0].x, 10);
  EXPECT_EQ(placed[0].q[2].x, 14);
  EXPECT_EQ(placed[1].q[2].x, 99);
  EXPECT_EQ(placed[1].q[2].y, 49);
  // Scaled into a raster twice as large, and put clockwise from a counter-clockwise quad.
  const DetBox turned{{{{10, 10}, {10, 20}, {30, 20}, {30, 10}}}, 0.7};
  const std::vector<DetBox> big = PlaceBoxes({turned}, 100, 50, 200, 100);
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(big[0].q[0].x, 20);
  EXPECT_EQ(big[0].q[0].y, 20);
  EXPECT_EQ(big[0].q[1].x, 60);
  EXPECT_EQ(big[0].q[1].y, 20);
  EXPECT_EQ(big[0].q[3].y, 40);
  EXPECT_EQ(big[0].score, 0.7);
}

}  // namespace
}  // namespace tavry::ocr
