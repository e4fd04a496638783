// A stencil mask filled with a shading pattern, drawn through the SVG and rsvg-convert, against
// pdftoppm: the pattern shows through the stencil's painted pixels only.
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/pdf/xref/xref_test_util.h"
#include "pdfrender/picture_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

using xref::testing::PdfBuilder;
using xref::testing::StreamBody;

// A 300 × 300 page: a checkerboard stencil of 8 × 8 cells, 200 points wide, painted with an
// axial shading from red to blue. Each cell is 8 samples wide, so that a rasteriser smoothing
// the samples (rsvg-convert does) blurs only the cells' edges.
std::string StencilPage() {
  PdfBuilder b;
  b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << "
        "/XObject << /S 5 0 R >> /Pattern << /P 6 0 R >> >> >>");
  b.Obj(4, StreamBody("", "/Pattern cs /P scn q 200 0 0 200 50 50 cm /S Do Q"));
  std::string checker;
  for (int row = 0; row < 64; ++row) {
    for (int cell = 0; cell < 8; ++cell) checker += (cell + row / 8) % 2 ? '\xff' : '\x00';
  }
  b.Obj(5,
        StreamBody("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true", checker));
  b.Obj(6,
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [50 0 250 "
        "0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>");
  return b.WithTable("/Root 1 0 R");
}

TEST(StencilPattern, ShowsThePatternThroughTheStencilOnly) {
  if (!testing::HaveTool("rsvg-convert") || !testing::HaveTool("pdftoppm")) {
    GTEST_SKIP() << "rsvg-convert or pdftoppm missing";
  }
  const std::string pdf = StencilPage();
  auto doc = OpenBytes(pdf);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  auto page = (*doc)->Convert({}, 0, {.glyph_paths = true});
  ASSERT_TRUE(page.ok()) << page.error().Text();
  EXPECT_TRUE(page->complete);
  auto ours = testing::RsvgDraw(page->svg, 72);
  auto want = testing::PdftoppmDraw(pdf, 1, 72);
  ASSERT_TRUE(ours && want);
  // Smoothed cell edges aside, the pictures agree (94 % here); the whole square painted would
  // leave 78 %.
  EXPECT_GT(testing::Agreement(*ours, *want, 48), 0.9);
}

}  // namespace
}  // namespace tavry::pdfrender
