#include "appicon/appicon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "appicon/mark.h"
#include "appicon/path.h"
#include "appicon/raster.h"
#include "base/panic.h"

namespace tavry::appicon {
namespace {

theme::IconPalette Face(bool dark, double hue) { return theme::IconFor(dark, false, hue); }

struct Px {
  int r, g, b, a;
};

Px At(const Picture& p, double fx, double fy) {
  int x = static_cast<int>(fx * p.size), y = static_cast<int>(fy * p.size);
  const uint8_t* o = &p.rgba[(size_t(y) * p.size + x) * 4];
  return {o[0], o[1], o[2], o[3]};
}

void ExpectColour(const Px& got, const theme::Rgb& want, int tolerance, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
  EXPECT_EQ(got.a, 255) << what;
}

Picture Decode(const std::vector<uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
  image.format = PNG_FORMAT_RGBA;
  Picture p{static_cast<int>(image.width), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_NE(png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, image.height);
  return p;
}

TEST(AppIconTest, EverySizeIsATileWithTransparentCornersAndTheMarkInside) {
  theme::IconPalette colours = Face(true, 260);
  for (int64_t size : {16, 22, 24, 32, 48, 64, 127, 128, 255, 256, 512}) {
    Picture p = Render({.size = size, .colors = colours});
    ASSERT_EQ(p.size, size);
    ASSERT_EQ(p.rgba.size(), size_t(size) * size * 4);
    Px corner = At(p, 0, 0);
    EXPECT_EQ(corner.r + corner.g + corner.b + corner.a, 0) << size;
    // The quill runs from the bottom left to the top right through the middle; the top-left
    // and bottom-right areas are bare tile.
    Px centre = At(p, 0.5, 0.5), bare = At(p, 0.25, 0.25);
    EXPECT_EQ(centre.a, 255) << size;
    EXPECT_EQ(bare.a, 255) << size;
    EXPECT_GT(
        std::abs(centre.r - bare.r) + std::abs(centre.g - bare.g) + std::abs(centre.b - bare.b), 60)
        << size;
  }
}

TEST(AppIconTest, HalfCoveredCornerPixelsKeepTheTileColour) {
  Picture p = Render({.size = 64, .colors = Face(false, 120)});
  // Along the top edge the rounded corner fades out; its partly covered pixels carry the colour
  // of the tile beside them, not one darkened towards black.
  int partial = 0;
  for (int x = 0; x < 16; ++x) {
    Px px = At(p, x / 64.0, 0);
    if (px.a == 0 || px.a == 255) continue;
    ++partial;
    Px inside = At(p, 0.3, 0.02);
    EXPECT_NEAR(px.g, inside.g, 12) << x;
  }
  EXPECT_GT(partial, 0);
}

TEST(AppIconTest, BadgeSitsAtEightyFourPercentWithARingInTheTileEndColour) {
  theme::IconPalette colours = Face(true, 30);
  for (int64_t size : {16, 64, 128, 512}) {
    Picture plain = Render({.size = size, .colors = colours});
    Picture badged = Render({.size = size, .colors = colours, .badge = true});
    ExpectColour(At(badged, 0.84, 0.84), {229, 57, 53}, 1, "dot " + std::to_string(size));
    Px before = At(plain, 0.84, 0.84);
    EXPECT_GT(std::abs(before.r - 229) + std::abs(before.g - 57), 30) << size;
    if (size < 128) continue;  // below, the ring is thinner than a pixel
    // Between 0.1 and 0.118 of the side from the centre, up and to the left, lies the ring.
    double ring = 0.84 - 0.109 / std::sqrt(2.0);
    ExpectColour(At(badged, ring, ring), colours.tile_to, 2, "ring " + std::to_string(size));
    double beyond = 0.84 - 0.14 / std::sqrt(2.0);
    EXPECT_EQ(At(badged, beyond, beyond).r, At(plain, beyond, beyond).r) << size;
    EXPECT_EQ(At(badged, beyond, beyond).g, At(plain, beyond, beyond).g) << size;
  }
}

TEST(AppIconTest, FadeIsClampedAndOneLeavesTheBareTile) {
  theme::IconPalette colours = Face(false, 260);
  auto render = [&](double fade) { return Render({.size = 64, .colors = colours, .fade = fade}); };
  EXPECT_EQ(render(-1).rgba, render(0).rgba);
  EXPECT_EQ(render(2).rgba, render(1).rgba);
  EXPECT_EQ(render(std::nan("")).rgba, render(0).rgba);

  // Without the mark the middle shows the tile gradient halfway, lifted by the sheen.
  Picture bare = render(1);
  double sheen = 0.1 * (1 - std::hypot(0.5 - 0.3, 0.5 - 0.2) / 0.9);
  auto tile = [&](uint8_t from, uint8_t to) {
    double base = (from + to) / 2.0 / 255;
    return static_cast<uint8_t>(std::lround((base + (1 - base) * sheen) * 255));
  };
  theme::Rgb want{tile(colours.tile_from.r, colours.tile_to.r),
                  tile(colours.tile_from.g, colours.tile_to.g),
                  tile(colours.tile_from.b, colours.tile_to.b)};
  ExpectColour(At(bare, 0.5, 0.5), want, 3, "faded out");

  // The tray's blink sits between the two.
  Px full = At(render(0), 0.5, 0.5), blink = At(render(0.75), 0.5, 0.5), none = At(bare, 0.5, 0.5);
  EXPECT_GT(std::abs(blink.r - full.r), std::abs(blink.r - none.r) / 2);
  EXPECT_LT(std::abs(blink.r - none.r), std::abs(full.r - none.r));
}

TEST(AppIconTest, MarkScaleZeroOrNegativeMeansSevenTenths) {
  theme::IconPalette colours = Face(true, 200);
  Picture seven = Render({.size = 48, .colors = colours, .mark_scale = 0.7});
  EXPECT_EQ(Render({.size = 48, .colors = colours}).rgba, seven.rgba);
  EXPECT_EQ(Render({.size = 48, .colors = colours, .mark_scale = -3}).rgba, seven.rgba);
  EXPECT_NE(Render({.size = 48, .colors = colours, .mark_scale = 0.5}).rgba, seven.rgba);
}

TEST(AppIconTest, PngHoldsThePictureExactly) {
  Options o{.size = 128, .colors = Face(true, 0), .badge = true, .fade = 0.3};
  std::vector<uint8_t> png = PNG(o);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  Picture back = Decode(png);
  EXPECT_EQ(back.size, 128);
  EXPECT_EQ(back.rgba, Render(o).rgba);
}

TEST(AppIconTest, SizesOutsideTheRangeAreACallerFault) {
  for (int64_t size : {int64_t{0}, int64_t{-1}, kMaxSize + 1}) {
    Options o;
    o.size = size;
    EXPECT_THROW(Render(o), base::Panic) << size;
  }
}

// The faces at a few hues, light and dark, against pictures kept beside the test: the
// rasteriser may round a coverage differently, so each channel may differ a little.
TEST(AppIconTest, FacesMatchTheirReferencePictures) {
  const bool write = std::getenv("TAVRY_APPICON_WRITE_REFERENCES") != nullptr;
  for (double hue : {0.0, 120.0, 260.0}) {
    for (bool dark : {false, true}) {
      std::string name =
          "testdata/face-" + std::to_string(int(hue)) + (dark ? "-d" : "-l") + ".png";
      std::vector<uint8_t> png = PNG({.size = 128, .colors = Face(dark, hue)});
      if (write) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        continue;
      }
      std::ifstream in(name, std::ios::binary);
      ASSERT_TRUE(in) << name;
      std::vector<uint8_t> want((std::istreambuf_iterator<char>(in)), {});
      Picture a = Decode(png), b = Decode(want);
      ASSERT_EQ(a.rgba.size(), b.rgba.size()) << name;
      int worst = 0;
      for (size_t i = 0; i < a.rgba.size(); ++i)
        worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
      EXPECT_LE(worst, 4) << name;
    }
  }
}

TEST(MarkTest, TheDocumentIsOneClosedOutlineInItsViewBox) {
  const MarkDoc& mark = Mark();
  EXPECT_EQ(mark.width, 569.0);
  EXPECT_EQ(mark.height, 422.5);
  ASSERT_EQ(mark.segs.size(), 419u);
  EXPECT_EQ(mark.segs.front().op, 'M');
  EXPECT_EQ(mark.segs.front().p[0], 1.31);
  EXPECT_EQ(mark.segs.front().p[1], 422.14);
  EXPECT_EQ(mark.segs.back().op, 'Z');
  const PathSeg& last = mark.segs[mark.segs.size() - 2];
  EXPECT_EQ(last.op, 'C');
  EXPECT_EQ(last.p[4], 1.31);
  EXPECT_EQ(last.p[5], 422.14);
  for (size_t i = 1; i + 1 < mark.segs.size(); ++i) {
    ASSERT_EQ(mark.segs[i].op, 'C') << i;
    for (int k = 0; k < 6; k += 2) {
      EXPECT_GE(mark.segs[i].p[k], -0.2);
      EXPECT_LE(mark.segs[i].p[k], 569.39);
      EXPECT_GE(mark.segs[i].p[k + 1], 0.0);
      EXPECT_LE(mark.segs[i].p[k + 1], 422.48);
    }
  }
  EXPECT_NE(
      MarkSvg().find("C0.17,421.62 -0.20,420.72 0.31,419.68C0.53,419.24 3.11,415.88 6.04,412.22"),
      std::string_view::npos);
}

TEST(PathTest, CommandsAndTheirNumbers) {
  struct Case {
    const char* text;
    std::string ops;
    std::vector<double> first;  // the first segment's numbers
  } cases[] = {
      {"M1.5,-2L3,4Z", "MLZ", {1.5, -2}},
      {"C1 2 3 4 5Z", "Z", {}},        // too few numbers: dropped
      {"Z", "Z", {}},                  // a close needs none
      {"M1,2,3,4L5,6", "ML", {1, 2}},  // extras ignored
      {"M1,2l9,9L5,6", "ML", {1, 2}},  // lower case is number text
      {"m1,2L5,6", "L", {5, 6}},       // so is a lone relative move
      {"M1.,2.5", "M", {1, 2.5}},      // a point needs a digit after it
      {"M-,3 -4", "M", {3, -4}},       // a lone minus separates
      {"C0.17,421.62 -0.20,420.72 0.31,419.68", "C", {0.17, 421.62, -0.2, 420.72, 0.31, 419.68}},
  };
  for (const Case& c : cases) {
    std::vector<PathSeg> segs = ParsePath(c.text);
    std::string ops;
    for (const PathSeg& s : segs) ops += s.op;
    EXPECT_EQ(ops, c.ops) << c.text;
    for (size_t i = 0; i < c.first.size() && !segs.empty(); ++i) {
      EXPECT_DOUBLE_EQ(segs[0].p[i], c.first[i]) << c.text << " " << i;
    }
  }
}

TEST(RasterTest, MarkMaskCoversExactAreas) {
  // A 2 by 2 square placed half a pixel in: quarter, half and full pixels.
  std::vector<PathSeg> square = ParsePath("M0,0L2,0L2,2L0,2Z");
  Mask m = MarkMask(4, square, 0.5, 0.5, 1);
  EXPECT_NEAR(m[0], 0.25, 1.5 / 255);
  EXPECT_NEAR(m[1], 0.5, 1.5 / 255);
  EXPECT_NEAR(m[4 + 1], 1.0, 1e-6);
  EXPECT_NEAR(m[4 + 3], 0.0, 1e-6);
  // The same square twice stays full rather than wrapping; drawn back the other way it cancels.
  std::vector<PathSeg> twice = ParsePath("M0,0L2,0L2,2L0,2ZM0,0L2,0L2,2L0,2Z");
  EXPECT_NEAR(MarkMask(4, twice, 1, 1, 1)[4 + 1], 1.0, 1e-6);
  std::vector<PathSeg> undone = ParsePath("M0,0L2,0L2,2L0,2ZM0,0L0,2L2,2L2,0Z");
  EXPECT_NEAR(MarkMask(4, undone, 1, 1, 1)[4 + 1], 0.0, 1e-6);
}

TEST(RasterTest, BlurSpreadsWithoutLosingAndASmallAmountLeavesTheMaskSharp) {
  const int n = 21;
  Mask dot(n * n, 0.0f);
  dot[10 * n + 10] = 1;
  EXPECT_EQ(Blur(dot, n, 0.3), dot);  // 1.5 × 0.3 rounds to 0
  Mask blurred = Blur(dot, n, 1);
  EXPECT_EQ(dot[10 * n + 10], 1);  // the input is left alone
  double sum = 0;
  for (float v : blurred) sum += v;
  EXPECT_NEAR(sum, 1, 1e-5);
  EXPECT_LT(blurred[10 * n + 10], 0.2);
  EXPECT_FLOAT_EQ(blurred[10 * n + 7], blurred[10 * n + 13]);
  EXPECT_FLOAT_EQ(blurred[7 * n + 10], blurred[10 * n + 7]);
}

}  // namespace
}  // namespace tavry::appicon
