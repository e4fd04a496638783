/*
 * Runs short content streams against in-memory pages and checks the display list, the missing
 * features and the raster fallbacks that come back. Three of the tests share the resources built
 * by Shadings(); the function-based test builds a page for each program. Each Run gives a Result
 * of its own, so shade counts start again from zero.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pdfrender/image/png_test_util.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/interp_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Kinds;
using testing::PageFixture;

// With exponent 1 this function is the identity, so the grey runs evenly from 0 to 1.
const std::string kRamp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// A is a plain axial shading, and B adds a BBox and a background. F has two circles of radius 0 at
// (0, 0) and (1, 1); neither holds the other, so it must become a picture. U has an unusable
// colour space. P and Q are patterns over B, Q with a Matrix one entry short, and R is a pattern
// over U.
PageFixture Shadings() {
  const std::string axial = "/ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] " + kRamp;
  return PageFixture(
      "<< /Shading << /A 4 0 R /B 5 0 R /F 6 0 R /U 7 0 R >> /Pattern << /P 8 0 R /Q 9 0 R "
      "/R 10 0 R >> >>",
      {{4, "<< " + axial + " >>"},
       {5, "<< " + axial + " /BBox [0 0 10 10] /Background [0.5] >>"},
       {6, "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 0 1 1 0] /BBox [0 0 10 20] " +
               kRamp + " >>"},
       {7, "<< /ShadingType 2 /ColorSpace /Nonsense /Coords [0 0 1 0] " + kRamp + " >>"},
       {8, "<< /PatternType 2.9 /Shading 5 0 R /Matrix [2 0 0 2 0 0] >>"},
       {9, "<< /PatternType 2 /Shading 5 0 R /Matrix [2 0 0 2 0] >>"},
       {10, "<< /PatternType 2 /Shading 7 0 R >>"}});
}

TEST(Shadings, ShOperator) {
  PageFixture fx = Shadings();
  struct Case {
    const char* content;
    const char* kinds;
    size_t shades;
    std::vector<std::string> missing;
  };
  // A second sh under the same matrix reuses the shade, and a cm between them makes a new one. F
  // opens two clips, for its BBox and its picture's domain, and opens them again although the
  // shade is reused. U fails twice but is listed once.
  const Case cases[] = {
      {"/A sh /A sh", "fill fill", 1, {}},
      {"/A sh 2 0 0 2 0 0 cm /A sh", "fill fill", 2, {}},
      {"/B sh", "clip fill pop", 1, {}},
      {"/F sh /F sh", "clip clip fill pop pop clip clip fill pop pop", 1, {}},
      {"/U sh /U sh", "", 0, {"shading: unsupported: color: unsupported color space: /Nonsense"}},
      {"/Missing sh", "", 0, {}},
  };
  for (const Case& c : cases) {
    Result r = fx.Run(c.content);
    EXPECT_EQ(Kinds(r.list), c.kinds) << c.content;
    EXPECT_EQ(r.list.shades.size(), c.shades) << c.content;
    EXPECT_EQ(r.missing, c.missing) << c.content;
  }
  Result r = fx.Run("0.5 0 0 0.5 0 0 cm /B sh");
  ASSERT_EQ(Kinds(r.list), "clip fill pop");
  const display::Item& fill = r.list.items[1];
  // Shade numbers start at 1; the entry itself is shades[0].
  EXPECT_EQ(fill.fill.shade, 1);
  EXPECT_EQ(r.list.matrices[fill.ctm], (geom::Matrix{1, 0, 0, 1, 0, 0}));
  // The BBox clip is the page-space box of the mapped BBox, under the identity.
  auto pts = r.list.PathPoints(r.list.items[0].path);
  // The rectangle starts at its lower left corner, so point 2 is the opposite one: (10, 10) scaled
  // by 0.5.
  EXPECT_EQ(pts[2], (geom::Point{5, 5}));
}

TEST(Shadings, RasterFallbacks) {
  PageFixture fx = Shadings();
  Result r = fx.Run("/F sh");
  ASSERT_EQ(r.list.shades.size(), 1u);
  const display::Shade& pic = r.list.shades[0];
  EXPECT_EQ(pic.kind, display::ShadeKind::kPicture);
  // A picture fills the unit square, which this matrix stretches over the 10 by 20 BBox.
  EXPECT_EQ(pic.matrix, (geom::Matrix{10, 0, 0, 20, 0, 0}));
  ASSERT_EQ(r.list.images.size(), 1u);
  EXPECT_EQ(r.list.images[0].w, 20);  // 144 dpi: two pixels a point
  EXPECT_EQ(r.list.images[0].h, 40);
  EXPECT_TRUE(r.list.images[0].smooth);
  ASSERT_EQ(r.fallbacks.size(), 1u);
  EXPECT_EQ(r.fallbacks[0].reason, "radial shading (circles not nested)");
  EXPECT_EQ(r.fallbacks[0].region, (geom::Rect{0, 0, 10, 20}));
  EXPECT_EQ(r.fallbacks[0].bytes, static_cast<int64_t>(r.list.images[0].data.size()));

  Options tight;
  // The picture needs 20 * 40 = 800 pixels, far over 100. No shade is made, so sh leaves neither a
  // fill nor clips behind.
  tight.limits.raster_pixels = 100;
  Result over = fx.Run("/F sh", tight);
  EXPECT_EQ(Kinds(over.list), "");
  EXPECT_THAT(over.missing, ElementsAre(kRasterBudget));
}

// A function-based shading's picture is interpolated only where the function is smooth: an edge
// stays exactly where the function puts it, a ramp within two levels of every pixel's value.
TEST(Shadings, FunctionPicturesKeepTheirEdges) {
  // The unit domain covers 50 by 30 points, which at two pixels a point makes the 100 by 60
  // picture asserted below.
  const std::string shading =
      "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [50 0 0 30 0 0] "
      "/Function 5 0 R >>";
  struct Case {
    const char* name;
    // The program finds x and then y on its stack, so a leading pop drops y. Its sin takes
    // degrees, which is why the C++ version of the ripple converts to radians.
    std::string program;
    std::function<double(double x, double y)> want;  // 0 to 1
    int tolerance;
  } cases[] = {
      {"an edge", "{ pop 0.37 gt { 1 } { 0 } ifelse }",
       [](double x, double) { return x > 0.37 ? 1.0 : 0.0; }, 0},
      {"a ramp", "{ add 2 div }", [](double x, double y) { return (x + y) / 2; }, 2},
      {"a ripple", "{ pop 1000 mul sin 0.5 mul 0.5 add }",
       [](double x, double) { return std::sin(x * 1000 * M_PI / 180) * 0.5 + 0.5; }, 2},
  };
  for (const Case& c : cases) {
    PageFixture fx("<< /Shading << /S 4 0 R >> >>",
                   {{4, shading},
                    {5, xref::testing::StreamBody("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]",
                                                  c.program)}});
    Result r = fx.Run("/S sh");
    ASSERT_EQ(r.list.images.size(), 1u) << c.name;
    const display::ImageData& img = r.list.images[0];
    ASSERT_EQ(img.w, 100);
    ASSERT_EQ(img.h, 60);
    auto pix = image::DecodePngForTests(std::vector<uint8_t>(img.data.begin(), img.data.end()));
    ASSERT_TRUE(pix) << c.name;
    int worst = 0;
    for (int i = 0; i < pix->height; i++) {
      for (int j = 0; j < pix->width; j++) {
        // Values are taken at pixel centres, and rows run from the top while y runs upward: row 0
        // is y = 1 - 0.5 / 60. The edge at 0.37 falls between the centres of columns 36 (0.365)
        // and 37 (0.375), so no pixel is in doubt.
        const double want = 255 * c.want((j + 0.5) / 100, 1 - (i + 0.5) / 60);
        // Pixels are four bytes wide, and in a grey picture the first channel is enough.
        worst = std::max(worst, static_cast<int>(std::abs(pix->Row(i)[4 * j] - std::round(want))));
      }
    }
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
}

TEST(Shadings, PatternFills) {
  PageFixture fx = Shadings();
  Result r = fx.Run("/Pattern cs /P scn 0 0 1 1 re f");
  // The clip is the BBox of shading 5. The first fill is the background and the second the shade.
  ASSERT_EQ(Kinds(r.list), "clip fill fill pop");
  // The background lies under the shade, truncated to whole steps of 1/255.
  EXPECT_EQ(r.list.items[1].fill.shade, 0);
  EXPECT_DOUBLE_EQ(r.list.items[1].fill.color.r, 127.0 / 255);
  EXPECT_EQ(r.list.items[2].fill.shade, 1);
  EXPECT_EQ(r.list.shades[0].matrix, (geom::Matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_THAT(r.missing, IsEmpty());

  // A matrix of five entries is ignored.
  Result q = fx.Run("/Pattern cs /Q scn 0 0 1 1 re f");
  // The pattern is still drawn, with the identity in place of its own matrix.
  ASSERT_EQ(q.list.shades.size(), 1u);
  EXPECT_EQ(q.list.shades[0].matrix, (geom::Matrix{1, 0, 0, 1, 0, 0}));

  // Two patterns of one shading are two shades; one pattern twice is one.
  EXPECT_EQ(fx.Run("/Pattern cs /P scn 0 0 1 1 re f /Q scn 0 0 1 1 re f /P scn 0 0 1 1 re f")
                .list.shades.size(),
            2u);

  // The first message comes from loading the shading at scn, the second from f, which finds the
  // fill colour unusable.
  Result bad = fx.Run("/Pattern cs /R scn 0 0 1 1 re f");
  EXPECT_EQ(Kinds(bad.list), "");
  EXPECT_THAT(bad.missing,
              ElementsAre("shading: unsupported: color: unsupported color space: /Nonsense",
                          "fill color space"));
}

}  // namespace
}  // namespace tavry::pdfrender::interp
