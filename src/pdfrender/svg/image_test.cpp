/*
 * Checks how pictures appear in pages written by Page: placement, pixelated rendering, opacity,
 * placeholders, and the choice between inline data and a shared definition. Written builds a list
 * from pictures and draws, and the tests match fragments of its output, attribute order included.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/svg/attrs.h"
#include "pdfrender/svg/svg.h"

namespace tavry::pdfrender::svg {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr geom::Matrix kIdentity{1, 0, 0, 1, 0, 0};

display::ImageData Png(int64_t w, int64_t h, bool smooth = false) {
  // The bytes need not form a real PNG, as they are only encoded: abc becomes YWJj.
  return {.mime = "image/png", .data = "abc", .w = w, .h = h, .smooth = smooth, .deferred = 0};
}

display::ImageData Deferred(int32_t n) {
  display::ImageData d = Png(1, 1);
  d.deferred = n;
  return d;
}

// The list's images drawn in order, each item {image index, ctm, alpha}.
struct Draw {
  int32_t img;
  geom::Matrix ctm;
  double alpha = 1;
};

std::string Written(std::vector<display::ImageData> images, const std::vector<Draw>& draws) {
  display::List l;
  l.images = std::move(images);
  for (const Draw& d : draws) {
    display::Item it{.kind = display::Kind::kImage, .ctm = l.AddMatrix(d.ctm)};
    it.img = d.img;
    it.fill.alpha = d.alpha;
    l.items.push_back(it);
  }
  return Page("", l, kIdentity, 200, 200, 0.001);
}

TEST(Images, ElementPlacementAndPixels) {
  struct Case {
    const char* name;
    display::ImageData img;
    geom::Matrix ctm;
    double alpha;
    const char* want;
  };
  // The flip turns a ctm of 100 by 50 into matrix(100 0 0 -50 0 50), moving the origin to the top
  // edge. Cases that expect no style match from the transform straight to href, so a style in
  // between would fail them.
  const Case cases[] = {
      {"one point per pixel is pixelated",
       Png(100, 50),
       {100, 0, 0, 50, 0, 0},
       1,
       "<image width=\"1\" height=\"1\" preserveAspectRatio=\"none\" transform=\"matrix(100 0 0 "
       "-50 0 50)\" style=\"image-rendering:pixelated\" href=\"data:image/png;base64,YWJj\"/>"},
      {"shrunk is not",
       Png(100, 50),
       {50, 0, 0, 25, 0, 0},
       1,
       "transform=\"matrix(50 0 0 -25 0 25)\" href="},
      {"smooth never is",
       Png(1, 1, true),
       {100, 0, 0, 100, 0, 0},
       1,
       "transform=\"matrix(100 0 0 -100 0 100)\" href="},
      {"no pixels never is",
       Png(0, 1),
       {100, 0, 0, 100, 0, 0},
       1,
       "transform=\"matrix(100 0 0 -100 0 100)\" href="},
      {"opacity after the style",
       Png(1, 1),
       {10, 0, 0, 10, 0, 0},
       0.25,
       "style=\"image-rendering:pixelated\" opacity=\".25\" href="},
      {"a deferred picture", Deferred(3), kIdentity, 1, "href=\"quirnalt:image/2\"/>"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Written({c.img}, {{0, c.ctm, c.alpha}}), HasSubstr(c.want)) << c.name;
  }
}

TEST(Images, RepeatedPicturesAreDefinedOnce) {
  const geom::Matrix a{10, 0, 0, 10, 0, 0}, b{10, 0, 0, 10, 20, 0};
  // Pictures 0 and 1 are drawn three times and twice, so they become i0 and i1; picture 2 is drawn
  // once and stays inline. The three hold equal bytes, which shows that sharing goes by index and
  // not by content.
  std::string svg = Written({Png(100, 100), Png(100, 100), Png(100, 100)},
                            {{0, a}, {0, b}, {2, a}, {0, a}, {1, a}, {1, b}});
  const std::string def0 =
      "<defs><image id=\"i0\" width=\"1\" height=\"1\" preserveAspectRatio=\"none\" "
      "href=\"data:image/png;base64,YWJj\"/></defs><use href=\"#i0\" transform=\"matrix(10 0 0 "
      "-10 0 10)\"/><use href=\"#i0\" transform=\"matrix(10 0 0 -10 20 10)\"/><image ";
  // The second use follows without a new definition, and the image tag that ends the match belongs
  // to picture 2.
  EXPECT_THAT(svg, HasSubstr(def0));
  EXPECT_THAT(svg, HasSubstr("<defs><image id=\"i1\""));
  EXPECT_THAT(svg, Not(HasSubstr("id=\"i2\"")));
  // Items whose index is outside the table write nothing and are not counted.
  EXPECT_THAT(Written({Png(1, 1)}, {{0, a}, {7, a}}), Not(HasSubstr("<use")));
}

}  // namespace
}  // namespace tavry::pdfrender::svg
