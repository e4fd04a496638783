#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/interp_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Kinds;
using testing::PageFixture;

const std::string kRamp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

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
  EXPECT_EQ(fill.fill.shade, 1);
  EXPECT_EQ(r.list.matrices[fill.ctm], (geom::Matrix{1, 0, 0, 1, 0, 0}));
  // The BBox clip is the page-space box of the mapped BBox, under the identity.
  auto pts = r.list.PathPoints(r.list.items[0].path);
  EXPECT_EQ(pts[2], (geom::Point{5, 5}));
}

TEST(Shadings, RasterFallbacks) {
  PageFixture fx = Shadings();
  Result r = fx.Run("/F sh");
  ASSERT_EQ(r.list.shades.size(), 1u);
  const display::Shade& pic = r.list.shades[0];
  EXPECT_EQ(pic.kind, display::ShadeKind::kPicture);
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
  tight.limits.raster_pixels = 100;
  Result over = fx.Run("/F sh", tight);
  EXPECT_EQ(Kinds(over.list), "");
  EXPECT_THAT(over.missing, ElementsAre(kRasterBudget));
}

TEST(Shadings, PatternFills) {
  PageFixture fx = Shadings();
  Result r = fx.Run("/Pattern cs /P scn 0 0 1 1 re f");
  ASSERT_EQ(Kinds(r.list), "clip fill fill pop");
  // The background lies under the shade, truncated to whole steps of 1/255.
  EXPECT_EQ(r.list.items[1].fill.shade, 0);
  EXPECT_DOUBLE_EQ(r.list.items[1].fill.color.r, 127.0 / 255);
  EXPECT_EQ(r.list.items[2].fill.shade, 1);
  EXPECT_EQ(r.list.shades[0].matrix, (geom::Matrix{2, 0, 0, 2, 0, 0}));
  EXPECT_THAT(r.missing, IsEmpty());

  // A matrix of five entries is ignored.
  Result q = fx.Run("/Pattern cs /Q scn 0 0 1 1 re f");
  ASSERT_EQ(q.list.shades.size(), 1u);
  EXPECT_EQ(q.list.shades[0].matrix, (geom::Matrix{1, 0, 0, 1, 0, 0}));

  // Two patterns of one shading are two shades; one pattern twice is one.
  EXPECT_EQ(fx.Run("/Pattern cs /P scn 0 0 1 1 re f /Q scn 0 0 1 1 re f /P scn 0 0 1 1 re f")
                .list.shades.size(),
            2u);

  Result bad = fx.Run("/Pattern cs /R scn 0 0 1 1 re f");
  EXPECT_EQ(Kinds(bad.list), "");
  EXPECT_THAT(bad.missing,
              ElementsAre("shading: unsupported: color: unsupported color space: /Nonsense",
                          "fill color space"));
}

}  // namespace
}  // namespace tavry::pdfrender::interp
