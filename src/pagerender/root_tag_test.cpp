/*
 * Checks the edits of a picture's root tag on literal SVG text, then the cropping built on them.
 * Reheight is tried for its exact output and for the tags it must refuse, WithPaper for the rect
 * it inserts. CropToContent works on pages made by TallPage, where picture, characters and
 * returned size must change together or not at all.
 */
#include "pagerender/root_tag.h"

#include <gtest/gtest.h>

#include <string>

namespace tavry::pagerender {
namespace {

constexpr std::string_view kTall =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="612pt" height="5000pt" viewBox="0 0 612 5000"><path d="M0 0"/></svg>)";

TEST(Reheight, RewritesViewBoxAndHeightKeepingTheRest) {
  // The new number must appear in both the view box and the height, while the width and the
  // drawing stay as written.
  std::optional<std::string> out = Reheight(kTall, 612, 5000, 1234.568);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="612pt" height="1234.568pt" viewBox="0 0 612 1234.568"><path d="M0 0"/></svg>)");
}

TEST(Reheight, RefusesTagsItCannotReadSafely) {
  struct Case {
    const char* name;
    std::string svg;
    bool cut;
  };
  // The tolerance is below 0.01, so 612.009 passes for 612 and 5000.01 fails for 5000. "6.1.2"
  // gets through the scan, which takes digits and dots, and fails only when parsed. The tag padded
  // past the limit fails because its ">" lies outside the part searched.
  const Case cases[] = {
      {"view box within 0.01", R"(<svg height="5000pt" viewBox="0.005 0 612.009 5000">)", true},
      {"commas and blanks", R"(<svg height=" 5000 pt" viewBox=" 0, 0 ,612  5000 ">)", true},
      {"a number that does not read", R"(<svg height="5000pt" viewBox="0 0 6.1.2 5000">)", false},
      {"view box off by 0.01", R"(<svg height="5000pt" viewBox="0 0 612 5000.01">)", false},
      {"no view box", R"(<svg height="5000pt">)", false},
      {"height not in points", R"(<svg height="5000" viewBox="0 0 612 5000">)", false},
      {"not at the start", R"(<p/><svg height="5000pt" viewBox="0 0 612 5000">)", false},
      {"svg not a whole word", R"(<svgx height="5000pt" viewBox="0 0 612 5000">)", false},
      {"tag never closes", R"(<svg height="5000pt" viewBox="0 0 612 5000")", false},
      {"tag closes past 64 KiB",
       "<svg height=\"5000pt\" viewBox=\"0 0 612 5000\" " + std::string(kRootTagLimit, ' ') + ">",
       false},
      {"leading white space", "\n <svg height=\"5000pt\" viewBox=\"0 0 612 5000\">", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reheight(c.svg, 612, 5000, 100).has_value(), c.cut) << c.name;
  }
}

TEST(WithPaper, LaysTheViewBoxOrTheWholeAreaUnderThePage) {
  // The rect must be the first child: SVG paints in document order, so anywhere later it would
  // cover part of the page.
  EXPECT_EQ(
      WithPaper(R"(<svg viewBox="0 0 612 792"><g/></svg>)"),
      R"(<svg viewBox="0 0 612 792"><rect x="0" y="0" width="612" height="792" fill="#ffffff"/><g/></svg>)");
  EXPECT_EQ(
      WithPaper(R"(<svg width="10pt"><g/></svg>)"),
      R"(<svg width="10pt"><rect x="0" y="0" width="100%" height="100%" fill="#ffffff"/><g/></svg>)");
  EXPECT_EQ(WithPaper("<html/>"), "<html/>");
}

pdfrender::Page TallPage(double content_bottom) {
  pdfrender::Page p;
  p.svg = std::string(kTall);
  // The content box is measured down from the top, so y + h = 20 + (content_bottom - 20) is the
  // content's lower edge. Character positions count up from the page's bottom.
  p.content_box = {10, 20, 100, content_bottom - 20};
  p.chars.push_back({.rune = 'A', .origin = {72, 4000}, .box = {72, 3990, 80, 4010}});
  return p;
}

TEST(CropToContent, CutsToTheContentRoundedUpAndLowersTheCharacters) {
  pdfrender::Page p = TallPage(1234.5671);
  auto [w, h] = CropToContent(p, 0, 612, 5000);
  EXPECT_EQ(w, 612);
  // 1234.5671 rounds up to 1234.568, which cuts 5000 - 1234.568 = 3765.432. The character at 4000
  // moves to 234.568 and so stays 1000 below the top.
  EXPECT_DOUBLE_EQ(h, 1234.568);
  EXPECT_NE(p.svg.find(R"(viewBox="0 0 612 1234.568")"), std::string::npos) << p.svg;
  EXPECT_NE(p.svg.find(R"(height="1234.568pt")"), std::string::npos);
  EXPECT_NEAR(p.chars[0].box.bottom, 3990 - 3765.432, 1e-9);
  EXPECT_NEAR(p.chars[0].box.top, 4010 - 3765.432, 1e-9);
  EXPECT_NEAR(p.chars[0].origin.y, 4000 - 3765.432, 1e-9);
}

TEST(CropToContent, KeepsPagesThatMustNotBeCut) {
  struct Case {
    const char* name;
    pdfrender::Page page;
    int rotation;
  };
  pdfrender::Page empty = TallPage(100);
  empty.content_box = {};
  const Case cases[] = {
      {"content reaches the bottom", TallPage(5000), 0},
      {"content past the bottom", TallPage(5200), 0},
      {"nothing painted", empty, 0},
      {"turned a quarter", TallPage(100), 90},
  };
  for (const Case& c : cases) {
    // A copy, because CropToContent edits the page in place and the case's own page is what the
    // result is compared with.
    pdfrender::Page p = c.page;
    auto [w, h] = CropToContent(p, c.rotation, 612, 5000);
    EXPECT_EQ(h, 5000) << c.name;
    EXPECT_EQ(p.svg, c.page.svg) << c.name;
    EXPECT_EQ(p.chars[0].box.bottom, 3990) << c.name;
  }
}

}  // namespace
}  // namespace tavry::pagerender
