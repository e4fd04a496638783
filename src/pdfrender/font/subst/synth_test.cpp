#include "pdfrender/font/subst/synth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pdfrender/font/subst/face.h"

namespace tavry::pdfrender::font::subst {
namespace {

Result Built(Face face, int weight, int angle) {
  Result r;
  r.face = face;
  r.weight = weight;
  r.italic_angle = angle;
  return r;
}

TEST(Synth, LevelsAndShears) {
  EXPECT_FALSE(Synthesized(Built(kSans, 400, 0)));
  EXPECT_FALSE(Synthesized(Built(kSans, 405, 0)));
  EXPECT_EQ(Embolden(Built(kSans, 700, 0)), 70);
  EXPECT_EQ(Embolden(Built(kSans, 1390, 0)), 106);
  EXPECT_EQ(Embolden(Built(kSans, 5000, 0)), 106);
  EXPECT_TRUE(Synthesized(Built(kSans, 400, -1)));
  const std::pair<int, int32_t> shears[] = {{0, 0},       {-1, 1310},   {-12, 13762}, {-15, 17694},
                                            {-29, 36044}, {-30, 38010}, {5, 38010},   {-45, 38010}};
  for (auto [angle, shear] : shears) EXPECT_EQ(SkewFromAngle(angle), shear) << angle;

  Result cjk;
  cjk.cjk = true;
  cjk.italic_cjk = true;
  cjk.italic_angle = -40;
  cjk.weight_cjk = 700;
  cjk.charset = kShiftJISCharset;
  EXPECT_EQ(CIDSynth(cjk), (Synth{17694, 217}));
  cjk.italic_cjk = false;
  EXPECT_EQ(CIDSynth(cjk), (Synth{0, 171}));
  cjk.charset = kGB2312Charset;
  EXPECT_EQ(CIDSynth(cjk), (Synth{0, 69}));
  EXPECT_TRUE(CIDSynth(Built(kNoFace, 400, 0)).None());
}

TEST(Synth, FixedPointEdges) {
  EXPECT_EQ(GridScale(2048), 131072);
  EXPECT_EQ(GridScale(1000), 268435);
  EXPECT_EQ(MulFix(2048, GridScale(2048)), 4096);
  EXPECT_EQ(MulFix(-3, 0x8000), -2);  // half away from zero
  EXPECT_EQ(MulDiv(5, 7, 0), 0x7FFFFFFF);
  EXPECT_EQ(MulDiv(-5, 7, 0), -0x7FFFFFFF);
  EXPECT_EQ(MulDiv(-10, 3, 4), -8);
  Vec v{3, 4};
  EXPECT_EQ(NormLen(v), 5);
  EXPECT_NEAR(v.x, 0.6 * 65536, 2);
  EXPECT_NEAR(v.y, 0.8 * 65536, 2);
  Vec axis{0, -9};
  EXPECT_EQ(NormLen(axis), 9);
  EXPECT_EQ(axis, (Vec{0, -0x10000}));
  Vec big{0x7FFFFFFF, -0x7FFFFFFF};  // wraps where the method lets it, without undefined steps
  NormLen(big);
  EXPECT_EQ(Msb(0), -1);
  EXPECT_EQ(Msb(0x80000000u), 31);
}

// A point at (2048, 0) in 2048 units is 1.0 em; contours of one point or of coinciding points
// are dropped from a synthesized glyph.
TEST(Synth, DecomposedContours) {
  truetype::Raw raw;
  raw.pts = {{0, 0}, {2048, 0}, {2048, 2048}, {500, 500}, {7, 7}, {7, 7}};
  raw.on = {true, true, true, true, true, true};
  raw.ends = {2, 3, 5};
  std::vector<Vec> grid = GridPoints(raw, 2048, 0, 0);
  EXPECT_EQ(grid[1], (Vec{4096, 0}));
  geom::Path p = Decompose(grid, raw.on, raw.ends);
  EXPECT_EQ(std::count(p.verbs.begin(), p.verbs.end(), geom::PathVerb::kMove), 1);
  EXPECT_EQ(p.pts[1], (geom::Point{1, 0}));
  std::vector<Vec> sheared = GridPoints(raw, 2048, 13762, 0);
  EXPECT_EQ(sheared[2].x, 4096 + 860);  // a point 1 em high moves right by 0.21 em

  // Off-curve points only: the start is the midpoint of the first and last points, truncated.
  p = Decompose({{0, 4095}, {4096, 4096}, {4096, 0}, {1, 1}}, {false, false, false, false}, {3});
  EXPECT_EQ(p.pts.front(), (geom::Point{0, 2048 / 4096.0}));
  ASSERT_EQ(p.verbs.size(), 6u);  // move, four quadratics, close
  EXPECT_EQ(p.pts.back(), p.pts.front());
  // Off at the start, on at the end: the last point is the start and is not walked again.
  p = Decompose({{0, 4096}, {4096, 4096}, {0, 0}}, {false, true, true}, {2});
  EXPECT_EQ(p.pts.front(), (geom::Point{0, 0}));
  EXPECT_EQ(p.verbs.size(), 3u);  // move, quadratic, close
  // A bad end index ends the outline.
  EXPECT_TRUE(Decompose({{0, 0}, {1, 1}}, {true, true}, {5}).verbs.empty());
}

TEST(Synth, CubicContoursStayClosedAndGrowOutwardEitherWay) {
  auto square = [](bool clockwise) {
    geom::Path p;
    std::vector<geom::Point> c = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    if (!clockwise) std::reverse(c.begin(), c.end());
    p.MoveTo(c[0]);
    for (int i = 1; i < 4; ++i) p.LineTo(c[i]);
    p.LineTo(c[0]);  // the closing point repeats the start
    p.Close();
    return p;
  };
  for (bool clockwise : {true, false}) {
    geom::Path out = SynthCubic(square(clockwise), Synth{0, 410});
    ASSERT_EQ(out.pts.size(), 5u);
    EXPECT_EQ(out.pts.front(), out.pts.back()) << "closed";
    // The outline grows to the right and upward by the strength, whatever its direction.
    geom::Rect b = out.Bounds();
    EXPECT_NEAR(b.x0, 0, 1e-3) << clockwise;
    EXPECT_NEAR(b.y0, 0, 1e-3) << clockwise;
    EXPECT_NEAR(b.x1, 1 + 410 / 4096.0, 2e-3) << clockwise;
    EXPECT_NEAR(b.y1, 1 + 410 / 4096.0, 2e-3) << clockwise;
  }
  geom::Path unchanged = square(true);
  EXPECT_EQ(SynthCubic(unchanged, Synth{}).pts, unchanged.pts);
}

TEST(Synth, UnsynthesizedGlyphIsThePlainOutline) {
  const truetype::Font* f = TrueTypeFace(kSans);
  geom::Path plain = Glyph(Built(kSans, 400, 0), 36);
  geom::Path want = f->Outline(36).Transform(geom::Scale(1.0 / 2048, 1.0 / 2048));
  EXPECT_EQ(plain.pts, want.pts);
  EXPECT_EQ(plain.verbs, want.verbs);
  geom::Path bold = Glyph(Built(kSans, 700, 0), 36);
  EXPECT_GT(bold.Bounds().x1 - bold.Bounds().x0, want.Bounds().x1 - want.Bounds().x0);
}

// The grid points of built-in glyphs against FreeType's unhinted points at 64 ppem, sheared and
// emboldened the same way.
TEST(Synth, PointsWithinOneGridUnitOfFreeType) {
  if (system("/usr/bin/python3 -c 'import freetype' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-freetype is not installed";
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("synth-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string gids = "3 36 37 50 68 70 81 83 116 210 400 1000";
  const struct {
    Face face;
    int32_t shear, level;
  } cases[] = {{kSans, 0, 70},      {kSans, 13762, 0},       {kSans, 13762, 106},
               {kSerif, 38010, 24}, {kMono + 1, 17694, 217}, {kSerif + 3, 0, 6}};
  for (const auto& c : cases) {
    const fs::path font = dir / "face.ttf";
    std::ofstream(font, std::ios::binary) << FaceData(c.face);
    const fs::path out = dir / "points.txt";
    std::string cmd = "/usr/bin/python3 freetype_points.py " + font.string() + " " +
                      std::to_string(c.shear) + " " + std::to_string(c.level) + " " + gids + " > " +
                      out.string();
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out);
    std::string line;
    int glyphs = 0;
    const truetype::Font* f = TrueTypeFace(c.face);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      int gid = 0;
      fields >> gid;
      std::vector<Vec> want;
      for (Vec v; fields >> v.x >> v.y;) want.push_back(v);
      std::vector<Vec> got = GridPoints(f->RawOutline(gid), f->units_per_em, c.shear, c.level);
      ASSERT_EQ(got.size(), want.size()) << "glyph " << gid;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_LE(std::abs(got[i].x - want[i].x), 1) << "glyph " << gid << " point " << i;
        EXPECT_LE(std::abs(got[i].y - want[i].y), 1) << "glyph " << gid << " point " << i;
      }
      ++glyphs;
    }
    EXPECT_EQ(glyphs, 12);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavry::pdfrender::font::subst
