#include "pdfrender/raster/raster.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "pdfrender/shading/shading_test_util.h"

namespace tavry::pdfrender::raster {
namespace {

using shading::testing::MeshBits;
using shading::testing::MeshStream;
using shading::testing::ShadingFile;

constexpr const char* kRamp = "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 0 0] >>";

// A painted test image and what the mesh call reported.
struct Painted {
  int w, h;
  std::vector<uint8_t> px;
  Outcome outcome;

  const uint8_t* At(int x, int y) const { return &px[4 * (size_t(y) * size_t(w) + size_t(x))]; }
  bool Opaque(int x, int y) const { return At(x, y)[3] == 255; }
  int Red(int x, int y) const { return At(x, y)[0]; }
  // The painted columns of row y, as a string of '#' and '.'.
  std::string Row(int y) const {
    std::string s;
    for (int x = 0; x < w; ++x) s += Opaque(x, y) ? '#' : '.';
    return s;
  }
};

// Paints a mesh whose coordinates are 16-bit, 1024 units a pixel from -32 to 32 (see Coord), into
// a w × h image. `keys` adds to the stream's dictionary.
Painted Paint(int type, const std::string& keys, const std::string& bits, int w, int h,
              geom::Matrix m = {1.0 / 1024, 0, 0, 1.0 / 1024, 0, 0}, const base::Context& ctx = {},
              Budget budget = {}) {
  ShadingFile f({{20, MeshStream(fmt::format("/ShadingType {} /BitsPerCoordinate 16 "
                                             "/BitsPerComponent 8 {}",
                                             type, keys),
                                 bits)},
                 {21, kRamp}});
  auto s = f.Load(20);
  EXPECT_TRUE(s.ok()) << s.error().Text();
  Painted p{w, h, std::vector<uint8_t>(size_t(4 * w * h)), {}};
  if (!s.ok()) return p;
  Image img{p.px.data(), w, h, size_t(4 * w)};
  shading::MeshReader r = (*s)->Reader(m);
  p.outcome = Mesh(ctx, img, **s, r, type, budget);
  return p;
}

const std::string kXY = "-32768 32767 -32768 32767";
const std::string kRGB = "/ColorSpace /DeviceRGB /Decode [" + kXY + " 0 1 0 1 0 1] ";
const std::string kFlags = "/BitsPerFlag 8 ";

// Exact in single precision for multiples of 1/1024 from -32 up to (not including) 32.
uint32_t Coord(double v) { return uint32_t(std::llround(v * 1024) + 32768); }

MeshBits& Vertex(MeshBits& b, int flag, double x, double y, int r, int g = 0, int bl = 0) {
  return b.Put(uint32_t(flag), 8)
      .Put(Coord(x), 16)
      .Put(Coord(y), 16)
      .Put(uint32_t(r), 8)
      .Put(uint32_t(g), 8)
      .Put(uint32_t(bl), 8);
}

TEST(RasterTest, FreeFormTriangles) {
  {
    // Rows 1 to 10 painted, nothing in rows 0 and 11.
    MeshBits b;
    Vertex(b, 0, 0, 0.5, 255), Vertex(b, 0, 10.5, 0.5, 255), Vertex(b, 0, 0, 10.5, 255);
    Painted p = Paint(4, kRGB + kFlags, b.Bytes(), 16, 12);
    EXPECT_EQ(p.Row(0), "................");
    EXPECT_EQ(p.Row(1), "##########......") << "from 0 to 9.975";
    EXPECT_EQ(p.Row(10), "#...............");
    EXPECT_EQ(p.Row(11), "................");
    EXPECT_EQ(p.Red(3, 3), 255);
  }
  {
    // A first flag of 1 forms a triangle with two zero vertices; a flag of 3 goes on like 2.
    MeshBits b;
    Vertex(b, 1, 8, 8, 255);
    Vertex(b, 3, 0, 8, 255);
    Painted p = Paint(4, kRGB + kFlags, b.Bytes(), 10, 10);
    EXPECT_TRUE(p.Opaque(4, 5)) << "(0,0) (0,0) (8,8) is empty; (0,0) (8,8) (0,8) is not";
    EXPECT_FALSE(p.Opaque(8, 2));
  }
  {
    // All three vertices at one height paint nothing; red 0.999 paints 254.
    MeshBits b;
    Vertex(b, 0, 1, 4, 255), Vertex(b, 0, 9, 4, 255), Vertex(b, 0, 5, 4, 255);
    Painted flat = Paint(4, kRGB + kFlags, b.Bytes(), 10, 10);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(flat.Row(y), "..........");
    MeshBits c;
    Vertex(c, 0, 0, 0, 1), Vertex(c, 0, 9, 0, 1), Vertex(c, 0, 0, 9, 1);
    Painted dim =
        Paint(4, "/ColorSpace /DeviceRGB /Decode [" + kXY + " 0 254.745 0 1 0 1] " + kFlags,
              c.Bytes(), 10, 10);
    EXPECT_EQ(dim.Red(1, 1), 254);
  }
}

TEST(RasterTest, SpansAndThreeCrossings) {
  // A span from 2.5 to 5.5 paints columns 2 to 5; a row through the middle vertex (y = 4) is
  // painted once, from the middle vertex to the far edge.
  MeshBits b;
  Vertex(b, 0, 2.5, 0, 255), Vertex(b, 0, 5.5, 0, 255), Vertex(b, 0, 2.5, 8, 255);
  Vertex(b, 0, 20, 0, 255), Vertex(b, 0, 24, 4, 255), Vertex(b, 0, 20, 8, 255);
  Painted p = Paint(4, kRGB + kFlags, b.Bytes(), 30, 10);
  EXPECT_EQ(p.Row(0).substr(0, 8), "..####..");
  // Ends far past what a 64-bit integer holds are held to the image: a row from -1e31 to 2e31
  // is painted all the way across.
  MeshBits far;
  Vertex(far, 0, 0, 0, 255), Vertex(far, 0, 20, 1, 255), Vertex(far, 0, -20, 2, 255);
  Painted wide = Paint(4, kRGB + kFlags, far.Bytes(), 8, 8, {1e30, 0, 0, 1.0 / 1024, 0, 0});
  EXPECT_EQ(wide.Row(1), "########");
  EXPECT_EQ(p.Row(4).substr(18, 8), "..####..");
}

TEST(RasterTest, ColourTableIndices) {
  // A function-driven triangle: the index runs from 0 to 255 along row 0.
  MeshBits b;
  b.Put(0, 8).Put(Coord(0), 16).Put(Coord(0), 16).Put(0, 8);
  b.Put(0, 8).Put(Coord(16), 16).Put(Coord(0), 16).Put(255, 8);
  b.Put(0, 8).Put(Coord(0), 16).Put(Coord(4), 16).Put(0, 8);
  Painted p =
      Paint(4, "/ColorSpace /DeviceRGB /Decode [" + kXY + " 0 1] /Function 21 0 R " + kFlags,
            b.Bytes(), 16, 4);
  EXPECT_EQ(p.Red(0, 0), 15) << "one step in from the left crossing: entry 15";
  EXPECT_EQ(p.Red(15, 0), 254) << "entry 255 is the colour at 255/256";
  EXPECT_GT(p.Red(8, 0), 100);
}

// A repeatable stream of numbers, each below the bound asked for.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  uint32_t operator()(uint32_t mod) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % mod;
  }

 private:
  uint32_t state_;
};

// A vertex of a random triangle, placed `reach` below (x, y) and held within the coordinates;
// one channel (through the colour table) or three.
void PutVertex(MeshBits& b, Lcg& next, bool table, uint32_t x, uint32_t y, uint32_t reach) {
  b.Put(0, 8);
  b.Put(std::clamp<uint32_t>(x, reach, 65535 + reach) - reach, 16);
  b.Put(std::clamp<uint32_t>(y, reach, 65535 + reach) - reach, 16);
  b.Put(next(256), 8);
  if (!table) b.Put(next(256), 8).Put(next(256), 8);
}

// The FNV-1a digest of the triangles of `bits` painted w × h through `m`.
uint64_t PaintedDigest(bool table, const std::string& bits, int w, int h, geom::Matrix m) {
  const std::string keys =
      table ? "/ColorSpace /DeviceRGB /Decode [" + kXY + " 0 1] /Function 21 0 R " + kFlags
            : kRGB + kFlags;
  Painted p = Paint(4, keys, bits, w, h, m);
  uint64_t digest = 14695981039346656037u;
  for (uint8_t byte : p.px) digest = (digest ^ byte) * 1099511628211u;
  return digest;
}

// Many random triangles, most of them small, some reaching off the image, painted with three
// channels and through a colour table: the bytes must stay exactly those the filler has always
// drawn, whatever way its arithmetic is arranged. The digests were taken before any speed work.
TEST(RasterTest, RandomTrianglesKeepTheirPixels) {
  for (bool table : {false, true}) {
    Lcg next(12345);
    MeshBits b;
    for (int t = 0; t < 3000; ++t) {
      const uint32_t cx = next(65536), cy = next(65536), reach = t % 7 == 0 ? 30000 : 2500;
      for (int k = 0; k < 3; ++k) {
        const uint32_t x = cx + next(2 * reach);
        PutVertex(b, next, table, x, cy + next(2 * reach), reach);
      }
    }
    SCOPED_TRACE(table ? "table" : "rgb");
    EXPECT_EQ(PaintedDigest(table, b.Bytes(), 96, 80, {1.0 / 640, 0, 0, 1.0 / 560, 51.2, 58.5}),
              table ? 2766658037670718256u : 13388203305960212256u);
  }
}

// The same for triangles of every size up to a few hundred pixels across, so that long spans,
// rows through a vertex and thin slivers are all drawn; digests taken before the span filler
// worked on several pixels at a time.
TEST(RasterTest, LargeTrianglesKeepTheirPixels) {
  for (bool table : {false, true}) {
    Lcg next(68);
    MeshBits b;
    for (int t = 0; t < 600; ++t) {
      const uint32_t reach = t % 5 == 0 ? 40000 : 1000 + next(12000);
      const uint32_t cx = next(65536), cy = next(65536);
      for (int k = 0; k < 3; ++k) {
        // Every ninth triangle has two vertices on one row, so that rows run along an edge.
        const uint32_t y = k == 2 && t % 9 == 0 ? cy : cy + next(2 * reach);
        PutVertex(b, next, table, cx + next(2 * reach), y, reach);
      }
    }
    SCOPED_TRACE(table ? "table" : "rgb");
    EXPECT_EQ(PaintedDigest(table, b.Bytes(), 320, 240, {1.0 / 180, 0, 0, 1.0 / 240, 160, 120}),
              table ? 14112577503356858128u : 15979205338395882989u);
  }
}

TEST(RasterTest, Lattice) {
  const std::string keys =
      "/ColorSpace /DeviceRGB /VerticesPerRow 2 /Decode [" + kXY + " 0 1 0 1 0 1] ";
  auto row = [](MeshBits& b, double y) {
    b.Put(Coord(0), 16).Put(Coord(y), 16).Put(255, 8).Put(0, 8).Put(0, 8);
    b.Put(Coord(8), 16).Put(Coord(y), 16).Put(255, 8).Put(0, 8).Put(0, 8);
  };
  MeshBits one;
  row(one, 0);
  Painted single = Paint(5, keys, one.Bytes(), 10, 10);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(single.Row(y), "..........");
  MeshBits two;
  row(two, 0), row(two, 4);
  two.Put(Coord(0), 16).Put(Coord(8), 16).Put(255, 8);  // the third row ends early
  Painted p = Paint(5, keys, two.Bytes(), 10, 10);
  EXPECT_EQ(p.Row(2), "########..");
  EXPECT_EQ(p.Row(6), "..........");
}

// A patch's 12 boundary points in stream order along a w × h rectangle at (x, y), edge control
// points at thirds, and its four corner colours (red only).
MeshBits& Patch(MeshBits& b, int flag, double x, double y, double w, double h,
                std::array<int, 4> reds) {
  const double pts[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                             {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  b.Put(uint32_t(flag), 8);
  for (int k = flag == 0 ? 0 : 4; k < 12; ++k) {
    // P[i][j]: i runs along x here, j along y.
    b.Put(Coord(x + w * pts[k][0] / 3), 16).Put(Coord(y + h * pts[k][1] / 3), 16);
  }
  for (int k = flag == 0 ? 0 : 2; k < 4; ++k) b.Put(uint32_t(reds[size_t(k)]), 8);
  return b;
}

const std::string kPatchKeys = "/ColorSpace /DeviceGray /Decode [" + kXY + " 0 1] /BitsPerFlag 8 ";

TEST(RasterTest, CoonsPatches) {
  {
    // Equal corners: one fill, the whole square.
    MeshBits b;
    Patch(b, 0, 1, 1, 6, 6, {200, 200, 200, 200});
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 8, 8);
    EXPECT_EQ(p.Row(0), "........");
    EXPECT_EQ(p.Row(3), ".######.");
    EXPECT_EQ(p.Red(3, 3), 200);
  }
  {
    // Colour changing along the first index only (x here): columns differ, rows do not.
    MeshBits b;
    Patch(b, 0, 0, 0, 31, 8, {0, 0, 255, 255});
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 32, 8);
    EXPECT_LT(p.Red(1, 4), 20);
    EXPECT_GT(p.Red(30, 4), 235);
    for (int x = 0; x < 32; ++x) EXPECT_EQ(p.Red(x, 1), p.Red(x, 6)) << x;
  }
  {
    // 1.5 pixels wide and high: filled with the colour of P[0][0] whatever the others are.
    MeshBits b;
    Patch(b, 0, 2.2, 2.2, 1.5, 1.5, {60, 250, 250, 250});
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 6, 6);
    EXPECT_EQ(p.Red(2, 2), 60);
    EXPECT_EQ(p.Red(3, 3), 60);
    EXPECT_FALSE(p.Opaque(4, 4));
  }
  {
    // 0.2 by 0.2 inside one pixel still paints it; a patch at x ≤ 0 paints nothing.
    MeshBits b;
    Patch(b, 0, 3.4, 1.4, 0.2, 0.2, {90, 90, 90, 90});
    Patch(b, 0, -4, 0, 4, 4, {90, 90, 90, 90});
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 6, 6);
    EXPECT_EQ(p.Row(1), "...#..");
    for (int y : {0, 2, 3, 4, 5}) EXPECT_EQ(p.Row(y), "......");
  }
  {
    // Adjacent patches: the border pixels take the later one's colour.
    MeshBits b;
    Patch(b, 0, 0.5, 0, 4, 4, {50, 50, 50, 50});
    Patch(b, 0, 4.5, 0, 4, 4, {150, 150, 150, 150});
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 10, 4);
    EXPECT_EQ(p.Red(3, 1), 50);
    EXPECT_EQ(p.Red(4, 1), 150);
  }
  {
    // Flag 2 continues from the first patch's far side (P[3][3] to P[3][0]) and its colours
    // c2, c3, then reads the rest.
    MeshBits b;
    Patch(b, 0, 0, 0, 4, 4, {50, 50, 150, 150});
    b.Put(2, 8);
    // The new P[i][j] = (4 + 4i/3, 4 - 4j/3): slots 4 to 11.
    const int ij[8][2] = {{1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    for (const auto& q : ij)
      b.Put(Coord(4 + 4.0 * q[0] / 3), 16).Put(Coord(4 - 4.0 * q[1] / 3), 16);
    b.Put(250, 8).Put(250, 8);
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 9, 4);
    EXPECT_NEAR(p.Red(4, 2), 150, 30);
    EXPECT_GT(p.Red(7, 2), 220);
  }
  {
    // A first flag of 1 starts from zero points and colours: its edge is the point (0, 0).
    MeshBits b;
    Patch(b, 1, 0, 0, 6, 6, {0, 0, 200, 200});
    Painted p = Paint(6, kPatchKeys, b.Bytes(), 8, 8);
    EXPECT_TRUE(p.Opaque(2, 2));
  }
}

// One patch reaching a billion pixels past a small image, with corners of every colour: every
// sub-patch off the image is culled, so this finishes, within the budget, and paints the image.
TEST(RasterTest, HugePatchIsCulledAndBudgeted) {
  MeshBits b;
  b.Put(0, 8);
  const double pts[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                             {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  for (const auto& q : pts)
    b.Put(uint32_t(q[0] / 3 * 65535), 16).Put(uint32_t(q[1] / 3 * 65535), 16);
  b.Put(0, 8).Put(255, 8).Put(0, 8).Put(255, 8);
  ShadingFile f(
      {{20, MeshStream("/ShadingType 6 /BitsPerCoordinate 16 /BitsPerComponent 8 " + kPatchKeys,
                       b.Bytes())}});
  auto s = f.Load(20);
  ASSERT_TRUE(s.ok());
  std::vector<uint8_t> px(64 * 64 * 4);
  Image img{px.data(), 64, 64, 64 * 4};
  shading::MeshReader r = (*s)->Reader({1e9, 0, 0, 1e9, 0, 0});
  Outcome o = Mesh({}, img, **s, r, 6);
  EXPECT_FALSE(o.budget_reached);
  for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 255) << i / 4;

  // The same patch fitted to the image, past a sub-patch budget of 10: the rest is filled flat,
  // still every pixel.
  std::vector<uint8_t> flat(64 * 64 * 4);
  Image flat_img{flat.data(), 64, 64, 64 * 4};
  shading::MeshReader again = (*s)->Reader({1.0 / 1024, 0, 0, 1.0 / 1024, 32, 32});
  EXPECT_TRUE(Mesh({}, flat_img, **s, again, 6, {kPixelBudget, 10}).budget_reached);
  for (size_t i = 3; i < flat.size(); i += 4) ASSERT_EQ(flat[i], 255) << i / 4;

  // A million triangles over the whole image are cut off by the pixel budget.
  MeshBits many;
  for (int i = 0; i < 1 << 20; ++i) {
    many.Put(i == 0 ? 0 : 2, 8).Put(i % 2 ? 65535 : 0, 16).Put(i % 3 ? 65535 : 0, 16);
    many.Put(uint32_t(i & 255), 8).Put(0, 8).Put(0, 8);
  }
  ShadingFile t(
      {{20, MeshStream("/ShadingType 4 /BitsPerCoordinate 16 /BitsPerComponent 8 " + kRGB + kFlags,
                       many.Bytes())}});
  auto tri = t.Load(20);
  ASSERT_TRUE(tri.ok());
  std::vector<uint8_t> big(1024 * 1024 * 4);
  Image full{big.data(), 1024, 1024, 1024 * 4};
  shading::MeshReader tr = (*tri)->Reader({1, 0, 0, 1, 0, 0});
  EXPECT_TRUE(Mesh({}, full, **tri, tr, 4).budget_reached);
}

// A mesh whose context is done paints nothing, whatever its kind.
TEST(RasterTest, CancelledBeforeTheFirstPiece) {
  MeshBits triangles;
  for (int i = 0; i < 1000; ++i)
    Vertex(triangles, 0, 0, 0.5, 255), Vertex(triangles, 0, 9, 0.5, 255),
        Vertex(triangles, 0, 0, 9, 255);
  MeshBits rows;
  for (int i = 0; i < 1000; ++i) {
    rows.Put(Coord(0), 16).Put(Coord(i % 9), 16).Put(255, 8).Put(0, 8).Put(0, 8);
    rows.Put(Coord(8), 16).Put(Coord(i % 9), 16).Put(255, 8).Put(0, 8).Put(0, 8);
  }
  MeshBits patches;
  for (int i = 0; i < 1000; ++i) Patch(patches, 0, 1, 1, 6, 6, {200, 200, 200, 200});
  struct Case {
    int type;
    std::string keys;
    std::string bits;
  } cases[] = {
      {4, kRGB + kFlags, triangles.Bytes()},
      {5, "/ColorSpace /DeviceRGB /VerticesPerRow 2 /Decode [" + kXY + " 0 1 0 1 0 1] ",
       rows.Bytes()},
      {6, kPatchKeys, patches.Bytes()},
  };
  std::stop_source stop;
  stop.request_stop();
  const base::Context cancelled{.stop = stop.get_token()};
  for (const Case& c : cases) {
    Painted live = Paint(c.type, c.keys, c.bits, 10, 10);
    EXPECT_FALSE(live.outcome.cancelled) << c.type;
    EXPECT_TRUE(live.Opaque(3, 3)) << c.type;
    Painted p =
        Paint(c.type, c.keys, c.bits, 10, 10, {1.0 / 1024, 0, 0, 1.0 / 1024, 0, 0}, cancelled);
    EXPECT_TRUE(p.outcome.cancelled) << c.type;
    for (int y = 0; y < 10; ++y) EXPECT_EQ(p.Row(y), "..........") << c.type;
  }
}

// Ten thousand patches, each over a whole 1024 × 1024 image and with no budget to end them,
// take minutes; a stop asked for while they are painted ends the call between two patches.
TEST(RasterTest, StopEndsALargeMeshBetweenPatches) {
  MeshBits b;
  for (int i = 0; i < 10000; ++i) Patch(b, 0, 0, 0, 31, 31, {i % 256, 0, 255, 9});
  ShadingFile f(
      {{20, MeshStream("/ShadingType 6 /BitsPerCoordinate 16 /BitsPerComponent 8 " + kPatchKeys,
                       b.Bytes())}});
  auto s = f.Load(20);
  ASSERT_TRUE(s.ok()) << s.error().Text();
  std::vector<uint8_t> px(size_t{1024} * 1024 * 4);
  const Image img{px.data(), 1024, 1024, 1024 * 4};
  shading::MeshReader r = (*s)->Reader({1.0 / 31, 0, 0, 1.0 / 31, 0, 0});
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.request_stop();
  });
  constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
  const Outcome o = Mesh({.stop = stop.get_token()}, img, **s, r, 6, {kNoLimit, kNoLimit});
  EXPECT_TRUE(o.cancelled);
  EXPECT_FALSE(o.budget_reached);
}

}  // namespace
}  // namespace tavry::pdfrender::raster
