// Pages of text drawn with their glyphs in page fonts against the same pages with every glyph a
// path, both through Chromium's headless shell (rsvg-convert ignores the fonts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "pdfrender/pdf/filter/oracle_test_util.h"
#include "pdfrender/picture_test_util.h"
#include "pdfrender/renderer.h"

namespace tavry::pdfrender {
namespace {

TEST(PageFontOracle, FontsDrawAsTheirOutlines) {
  auto dir = testing::Fixtures("pdf");
  if (!dir || !testing::HaveTool("chromium-headless-shell")) {
    GTEST_SKIP() << "fixtures or chromium-headless-shell missing";
  }
  int pages = 0;
  for (const char* name :
       {"poppler-test/unittestcases/searchAcrossLines.pdf",
        "poppler-test/unittestcases/truetype.pdf", "poppler-test/unittestcases/russian.pdf",
        "pdf-differences/NegativeFontSize/NegativeFontSize.pdf",
        "pdf-differences/VerticalText/VerticalText.pdf"}) {
    const std::string pdf = testing::ReadFile(*dir / name);
    auto doc = OpenBytes(pdf);
    ASSERT_TRUE(doc.ok()) << name;
    auto fonts = (*doc)->Convert({}, 0);
    auto paths = (*doc)->Convert({}, 0, {.glyph_paths = true});
    auto info = (*doc)->PageInfo(0);
    ASSERT_TRUE(fonts.ok() && paths.ok() && info.ok()) << name;
    // Without this check a converter that drew every glyph as a path in both calls would compare
    // two equal pictures and pass.
    ASSERT_NE(fonts->svg.find("<text"), std::string::npos) << name;
    // Page sizes are in points, 72 to the inch, and Chromium draws 96 pixels to the inch: a 612 by
    // 792 page needs 816 by 1056. Rounding up keeps a last, partly covered pixel.
    const int w = static_cast<int>(std::ceil(info->width * 4 / 3));
    const int h = static_cast<int>(std::ceil(info->height * 4 / 3));
    auto a = testing::ChromeDraw(fonts->svg, w, h);
    auto b = testing::ChromeDraw(paths->svg, w, h);
    ASSERT_TRUE(a && b) << name;
    const double share = testing::Agreement(*a, *b, 32);
    std::printf("%s: %.4f of pixels agree, SVG %zu bytes with fonts, %zu with paths\n", name, share,
                fonts->svg.size(), paths->svg.size());
    // One pixel in a hundred may disagree, about 8,600 on an 816 by 1056 page.
    EXPECT_GE(share, 0.99) << name;
    pages++;
  }
  // A failed ASSERT leaves the test at once, so this line is reached after the whole list was
  // drawn; the number must follow the list.
  EXPECT_EQ(pages, 5);
}

}  // namespace
}  // namespace tavry::pdfrender
