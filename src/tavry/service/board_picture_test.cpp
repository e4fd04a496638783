/*
 * Checks PictureReduce on boards of one image at most, so that each expected level follows from a
 * single width and height. The cases sit on both sides of the 1200 and 2400 thresholds.
 */
#include "tavry/service/board_picture.h"

#include <gtest/gtest.h>

namespace tavry {
namespace {

canvas::Element Image(double w, double h) {
  canvas::Element e;
  e.id = "i";
  e.kind = "image";
  e.z = "a";
  e.Set("p", "0,0");
  e.Set("s", std::to_string(w) + "," + std::to_string(h));
  return e;
}

TEST(PictureReduce, HalvesPagePicturesOfWideOrTallBoardsTwiceAtMost) {
  const struct {
    double w, h;
    std::string_view fragment;
    int level;
  } cases[] = {
      {1000, 2000, "", 1},  // the height weighs 0.75: 1500
      {1100, 100, "", 0},  {1300, 100, "", 1}, {2300, 100, "", 1},
      {2500, 100, "", 2},  {5000, 100, "", 2},  // never more than 2
      {100, 1500, "", 0},                       // 1125
      {100, 1700, "", 1},                       // 1275
      {5000, 100, "i", 0},                      // one element is drawn at full size
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PictureReduce({Image(c.w, c.h)}, c.fragment), c.level) << c.w << " x " << c.h;
  }
  // Without the deletion mark this width would give level 2; a board with no live element has no
  // bounds and stays at 0.
  canvas::Element gone = Image(5000, 100);
  gone.del = 1;
  EXPECT_EQ(PictureReduce({gone}, ""), 0);
  EXPECT_EQ(PictureReduce({}, ""), 0);
}

}  // namespace
}  // namespace tavry
