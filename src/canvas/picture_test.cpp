/*
 * Checks the picture of a board by its SVG text and by what the resolver was asked. Elements come
 * from Make, and a Recorder stands in for the vault, so a test can tell a source that was refused
 * from one that was asked for and left unanswered. Both look the same in the SVG, which is why
 * counts of checker rectangles are paired with the list of questions. Tests at the end call
 * CheckerMissing, BoxMeets and PathPoints directly.
 */
#include "canvas/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavry::canvas {
namespace {

Element Make(std::string id, std::string kind, Props props, int64_t del = 0) {
  Element e;
  e.id = std::move(id);
  e.kind = std::move(kind);
  e.z = "i";
  e.del = del;
  e.props = std::move(props);
  return e;
}

size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // The search moves on by one character, so overlapping matches count too.
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A resolver that records what it is asked and answers with a data URI, or nothing for "none".
struct Recorder {
  std::vector<std::string> asked;
  // The resolver holds a pointer to this Recorder, which must outlive it and stay where it is.
  Resolver Fn() {
    return [this](std::string_view src) {
      asked.emplace_back(src);
      return src == "none" ? std::string() : "data:image/png;base64,AA" + std::string(src);
    };
  }
};

// Matches the filled rectangles but not the pattern's own definition, so its count is the number
// of images and tiles left without data.
const std::string_view kCheckerRect = "fill=\"url(#v-missing)\"";

TEST(Picture, FocusFramesOneElementWithAMargin) {
  const std::vector<Element> board = {
      Make("r", "rect", {{"p", "0,0"}, {"s", "100,50"}}),
      Make("w", "rect", {{"p", "0,0"}, {"s", "1000,50"}}),
      Make("gone", "rect", {{"p", "0,0"}, {"s", "10,10"}}, 5),
      Make("raw", "raw", {{"raw", "<circle r=\"3\"/>"}}),
  };
  Recorder rec;
  const std::optional<std::string> one = Picture(board, "r", rec.Fn(), Doc{});
  ASSERT_TRUE(one);
  // 0.08 × 100 is 8, below the least margin of 16, so the frame starts at -16 and measures 100 +
  // 32 by 50 + 32.
  EXPECT_TRUE(
      one->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-16 -16 132 82\""))
      << *one;
  EXPECT_EQ(Count(*one, "v-missing"), 0u);
  const std::optional<std::string> wide = Picture(board, "w", rec.Fn(), Doc{});
  ASSERT_TRUE(wide);
  // Here 0.08 × 1000 = 80 is the margin on all four sides, the short ones included, which gives
  // 1160 by 210.
  EXPECT_NE(wide->find("viewBox=\"-80 -80 1160 210\""), std::string::npos) << *wide;
  // The first is deleted, the second names no element and the third has no extent.
  for (std::string_view focus : {"gone", "nothing", "raw"}) {
    EXPECT_FALSE(Picture(board, focus, rec.Fn(), Doc{})) << focus;
  }
  EXPECT_TRUE(Picture(board, "", rec.Fn(), Doc{}));
  EXPECT_TRUE(rec.asked.empty());
}

TEST(Picture, ResolvesOnlyTheTilesInView) {
  Element page = Make("pg", "page",
                      {{"p", "0,0"}, {"s", "100,800"}, {"tiles", "t1@200 t2@200 t3@200 t4@200"}});
  // The frame around this rectangle reaches from about -9 to 269: the first two tiles.
  const Element focus = Make("f", "rect", {{"p", "10,10"}, {"s", "80,240"}});
  Recorder flat;
  const std::optional<std::string> svg = Picture({page, focus}, "f", flat.Fn(), Doc{});
  ASSERT_TRUE(svg);
  EXPECT_EQ(flat.asked, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(Count(*svg, kCheckerRect), 2u);
  EXPECT_EQ(Count(*svg, "<pattern id=\"v-missing\""), 1u);

  // A turn makes the tile offsets useless for telling what is in view, so t3 and t4 are asked for
  // as well.
  page.props["rot"] = "10";
  Recorder turned;
  ASSERT_TRUE(Picture({page, focus}, "f", turned.Fn(), Doc{}));
  EXPECT_EQ(turned.asked, (std::vector<std::string>{"t1", "t2", "t3", "t4"}));
}

TEST(Picture, ImagesOutOfViewUnansweredOrOutsideTheVaultAreMissing) {
  const std::string asset = "tavry-asset:" + std::string(64, 'a') + ".png";
  const struct {
    std::string src;
    bool asked;
  } cases[] = {
      {"img/a.png", true},
      {asset, true},
      {"none", true},
      {"/etc/passwd", false},
      {"https://x.org/a", false},
      {"file:///etc/passwd", false},
      {"../outside.png", false},
      {"a/../../b.png", false},
      {"..", false},
      {"tavry-asset:abc", false},
  };
  for (const auto& c : cases) {
    const std::vector<Element> board = {
        Make("in", "image", {{"p", "0,0"}, {"s", "50,50"}, {"src", c.src}}),
        Make("far", "image", {{"p", "5000,0"}, {"s", "50,50"}, {"src", "img/far.png"}}),
    };
    Recorder rec;
    const std::optional<std::string> svg = Picture(board, "in", rec.Fn(), Doc{});
    ASSERT_TRUE(svg);
    EXPECT_EQ(rec.asked, c.asked ? std::vector<std::string>{c.src} : std::vector<std::string>{})
        << c.src;
    const bool drawn = c.asked && c.src != "none";
    // The far image starts at 5000, beyond the frame's right edge at 66, and gives one checker in
    // every case; the second comes from the image under test.
    EXPECT_EQ(Count(*svg, kCheckerRect), drawn ? 1u : 2u) << c.src;
  }
}

TEST(CheckerMissing, CellFollowsTheViewSize) {
  const std::string svg =
      "<svg viewBox=\"0 0 1 1\">\n<image x=\"1\" href=\"data:,\" preserveAspectRatio=\"none\" "
      "y=\"2\"/></svg>";
  EXPECT_EQ(CheckerMissing(svg, 960),
            "<svg viewBox=\"0 0 1 1\">\n<defs><pattern id=\"v-missing\" width=\"40\" height=\"40\" "
            "patternUnits=\"userSpaceOnUse\"><rect width=\"40\" height=\"40\" fill=\"#e6e6e6\"/>"
            "<rect width=\"20\" height=\"20\" fill=\"#f5f5f5\"/><rect x=\"20\" y=\"20\" "
            "width=\"20\" height=\"20\" fill=\"#f5f5f5\"/></pattern></defs>\n"
            "<rect x=\"1\" y=\"2\" fill=\"url(#v-missing)\"/></svg>");
  EXPECT_NE(CheckerMissing(svg, 100).find("width=\"8\" height=\"8\" patternUnits"),
            std::string::npos);
  const std::string resolved = "<svg><image href=\"data:x\" preserveAspectRatio=\"none\"/></svg>";
  EXPECT_EQ(CheckerMissing(resolved, 960), resolved);
}

TEST(BoxMeets, TouchingEdgesDoNotCount) {
  const Element r = Make("r", "rect", {{"p", "0,0"}, {"s", "10,10"}});
  // Taking the box from ElementBounds puts the views below exactly on its edges, whatever extent a
  // rectangle is given.
  const Box box = *ElementBounds(r);
  EXPECT_TRUE(BoxMeets(r, {box.x0, box.y0, box.x1, box.y1}));
  EXPECT_FALSE(BoxMeets(r, {box.x1, box.y0, box.x1 + 5, box.y1}));
  EXPECT_FALSE(BoxMeets(r, {box.x0, box.y1, box.x1, box.y1 + 5}));
  EXPECT_FALSE(BoxMeets(Make("x", "raw", {}), {-1e9, -1e9, 1e9, 1e9}));
}

TEST(PathPoints, EveryNumberInPairs) {
  using Points = std::vector<std::pair<double, double>>;
  // The 7 has no partner and is dropped.
  EXPECT_EQ(PathPoints("M1e2,5 L-3e-1 4 7"), (Points{{100, 5}, {-0.3, 4}}));
  EXPECT_EQ(PathPoints("M10 20L30-40"), (Points{{10, 20}, {30, -40}}));
  // 1.2.3 is skipped without taking a place in a pair, so 4 goes with 5.
  EXPECT_EQ(PathPoints("M1.2.3 4 5 6e"), (Points{{4, 5}}));
}

}  // namespace
}  // namespace tavry::canvas
