/*
 * Checks the geometry functions against boxes worked out by hand. Elements are made from property
 * texts, so reading the numbers is part of what is tested. Single boxes come first, then label and
 * line layout, flip and stretch factors, rotation, and finally whole boards. Nothing is shared
 * between the tests.
 */
#include "canvas/bounds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "canvas/element_test_util.h"

namespace tavry::canvas {
namespace {

// Id and order key are fixed because the geometry does not depend on them.
Element Make(std::string kind, Props props) {
  return MakeElement("e", std::move(kind), "", std::move(props));
}

// The tolerance absorbs rounding in products such as 0.62 * 48. A missing box ends only this
// helper, so the calling test goes on with its next case.
void ExpectBox(const std::optional<Box>& got, const Box& want, const std::string& what) {
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(got->x0, want.x0, 1e-9) << what;
  EXPECT_NEAR(got->y0, want.y0, 1e-9) << what;
  EXPECT_NEAR(got->x1, want.x1, 1e-9) << what;
  EXPECT_NEAR(got->y1, want.y1, 1e-9) << what;
}

// The stroke cases come in pairs: the same image grows by 2 on each side once it has a fill, and
// the arrow without a stroke loses its half width but keeps the head. The tall label has three
// lines in a height of 20, so its baseline is -6.5 and the box runs from -6.5 - 16 to -6.5 + 44 +
// 4.8.
TEST(BoundsTest, ElementBoxes) {
  const struct {
    const char* what;
    Element e;
    Box want;
  } cases[] = {
      {"rect", Make("rect", {{"p", "0,0"}, {"s", "100,50"}}), {0, 0, 100, 50}},
      {"stroked rect",
       Make("rect", {{"p", "0,0"}, {"s", "100,50"}, {"stroke", "red"}, {"sw", "4"}}),
       {-2, -2, 102, 52}},
      {"negative size", Make("image", {{"p", "10,10"}, {"s", "-10,-5"}}), {0, 5, 10, 10}},
      {"image stroke not drawn",
       Make("image", {{"p", "0,0"}, {"s", "10,5"}, {"stroke", "k"}, {"sw", "4"}}),
       {0, 0, 10, 5}},
      {"filled image stroke",
       Make("image", {{"p", "0,0"}, {"s", "10,5"}, {"fill", "red"}, {"stroke", "k"}, {"sw", "4"}}),
       {-2, -2, 12, 7}},
      {"page stroke not drawn",
       Make("page", {{"p", "0,0"}, {"s", "10,5"}, {"stroke", "k"}, {"sw", "4"}}),
       {0, 0, 10, 5}},
      {"stroked arrow",
       Make("arrow", {{"p", "0,0"}, {"p2", "100,0"}, {"sw", "2"}, {"stroke", "k"}}),
       {-1, -6, 102.4, 6}},
      {"arrow without stroke",
       Make("arrow", {{"p", "0,0"}, {"p2", "100,0"}, {"sw", "2"}}),
       {0, -6, 102.4, 6}},
      {"arrow without length",
       Make("arrow", {{"p", "5,5"}, {"p2", "5,5"}, {"sw", "2"}}),
       {5, 5, 5, 5}},
      {"text", Make("text", {{"p", "10,50"}, {"tx", "ab\ncde"}}), {10, 34, 39.76, 72}},
      {"text never stroked",
       Make("text", {{"p", "10,50"}, {"tx", "ab\ncde"}, {"stroke", "k"}, {"sw", "8"}}),
       {10, 34, 39.76, 72}},
      {"boxed text",
       Make("text", {{"p", "10,50"}, {"s", "100,40"}, {"fs", "10"}}),
       {10, 40, 110, 80}},
      {"stretched text",
       Make("text", {{"p", "0,0"}, {"s", "10,20"}, {"st", "2,0"}}),
       {0, -16, 20, 4}},
      {"one-line label",
       Make("rect", {{"p", "0,0"}, {"s", "100,60"}, {"tx", "x"}}),
       {0, 0, 100, 60}},
      {"tall label",
       Make("rect", {{"p", "0,0"}, {"s", "100,20"}, {"tx", "a\nb\nc"}}),
       {0, -22.5, 100, 42.3}},
      {"pen", Make("pen", {{"d", "M10 20L30-40 5"}}), {10, -40, 30, 20}},
      {"highlight", Make("highlight", {{"q", "10,20,30,5 0,0,5,5"}}), {0, 0, 40, 25}},
      {"prose",
       Make("prose", {{"p", "100,50"}, {"s", "200,10"}, {"tx", "Hi"}}),
       {100, 50, 300, 76.4}},
  };
  for (const auto& c : cases) ExpectBox(ElementBounds(c.e), c.want, c.what);
  // Raw elements, a path without numbers and a highlight entry with three numbers instead of four
  // have no box, which differs from an empty box at the origin.
  for (const Element& none : {Make("raw", {{"raw", "<g/>"}}), Make("pen", {{"d", "M"}}),
                              Make("highlight", {{"q", "1,2,3"}})}) {
    EXPECT_FALSE(ElementBounds(none).has_value()) << none.kind;
  }
}

TEST(BoundsTest, LabelAndLines) {
  Element r = Make("rect", {{"p", "0,0"}, {"s", "100,60"}, {"tx", "x"}});
  EXPECT_EQ(LabelBox(r), (Frame{6, 6, 88, 48}));
  // Exact comparison works because each term is a binary fraction; the extent below includes 0.3 *
  // 16 and needs the looser check.
  EXPECT_EQ(LabelBaseline(r), 35.5);
  auto extent = LabelExtent(r);
  ASSERT_TRUE(extent);
  EXPECT_DOUBLE_EQ(extent->first, 19.5);
  EXPECT_DOUBLE_EQ(extent->second, 40.3);
  Element t = Make("text", {{"tx", "a\nb\nc"}, {"s", "10,50"}});
  // The line height at size 16 is 22, so a height of 50 holds two lines. A height of 10 holds
  // none, yet one is still shown.
  EXPECT_EQ(TextLines(t).size(), 2u);
  t.Set("s", "10,10");
  EXPECT_EQ(TextLines(t).size(), 1u);
  // An empty value removes "s", the height reads as 0 and the cut no longer applies.
  t.Set("s", "");
  EXPECT_EQ(TextLines(t).size(), 3u);
  // Labels of shapes are not cut, even in a box of 1 by 1.
  EXPECT_EQ(LabelLines(Make("rect", {{"tx", "a\nb\nc"}, {"s", "1,1"}})).size(), 3u);
}

// The value "x" has no comma and reads as (0, 0), which must leave both flip factors at 1. For
// "st" a 0 means unstretched on that axis, while negative factors are kept.
TEST(BoundsTest, Factors) {
  const struct {
    const char* key;
    const char* value;
    bool applies;
    double x, y;
  } cases[] = {
      {"fl", "-1,1", true, -1, 1}, {"fl", "2,1", false, 1, 1}, {"fl", "x", false, 1, 1},
      {"st", "0,2", true, 1, 2},   {"st", "1,1", false, 1, 1}, {"st", "-0.5,1", true, -0.5, 1},
  };
  for (const auto& c : cases) {
    Element e = Make("rect", {{c.key, c.value}});
    Factors f = std::string_view(c.key) == "fl" ? FlipOf(e) : StretchOf(e);
    EXPECT_EQ(f.applies, c.applies) << c.key << c.value;
    EXPECT_EQ(f.x, c.x) << c.key << c.value;
    EXPECT_EQ(f.y, c.y) << c.key << c.value;
  }
}

TEST(BoundsTest, Rotation) {
  // Dereferences the box unchecked, so pass only elements that have one.
  auto rotated = [](const Element& e) { return RotatedBounds(e, *ElementBounds(e)); };
  ExpectBox(rotated(Make("rect", {{"p", "0,0"}, {"s", "100,50"}, {"rot", "90"}})),
            {25, -25, 75, 75}, "rect 90");
  // Half the diagonal of the 80 by 80 square through the corner centres, to which the radius of 10
  // is added.
  double h = 40 * std::sqrt(2.0);
  ExpectBox(rotated(Make("rect", {{"p", "0,0"}, {"s", "100,100"}, {"r", "10"}, {"rot", "45"}})),
            {50 - h - 10, 50 - h - 10, 50 + h + 10, 50 + h + 10}, "rounded square 45");
  ExpectBox(rotated(Make("ellipse", {{"p", "0,0"}, {"s", "100,50"}, {"rot", "90"}})),
            {25, -25, 75, 75}, "ellipse 90");
  // Without a size the line turns about its midpoint (50, 0), so it becomes upright at x = 50.
  ExpectBox(rotated(Make("line", {{"p", "0,0"}, {"p2", "100,0"}, {"rot", "90"}})),
            {50, -50, 50, 50}, "line 90");
  // With no rotation the given box comes back unchanged, even though it has nothing to do with
  // this element.
  Box b{1, 2, 3, 4};
  EXPECT_EQ(RotatedBounds(Make("rect", {{"rot", "0"}}), b), b);
}

TEST(BoundsTest, BoardBoxes) {
  EXPECT_EQ(ViewBox({}), (Frame{-400, -300, 800, 600}));
  EXPECT_EQ(ViewBox({Make("raw", {}), Make("pen", {{"d", "M"}})}), (Frame{-400, -300, 800, 600}));
  EXPECT_FALSE(Bounds({Make("raw", {})}).has_value());
  // One turned element shows the difference: ViewBox frames the unturned 100 by 50 with 24 around
  // it, giving 148 by 98, while Bounds follows the turn.
  Element r = Make("rect", {{"p", "0,0"}, {"s", "100,50"}, {"rot", "90"}});
  EXPECT_EQ(ViewBox({r}), (Frame{-24, -24, 148, 98}));
  ExpectBox(Bounds({r}), {25, -25, 75, 75}, "rotation counts in Bounds");
  Element gone = Make("rect", {{"p", "1000,1000"}, {"s", "1,1"}});
  gone.del = 3;
  ExpectBox(Bounds({r, gone}), {25, -25, 75, 75}, "deleted elements do not count");
}

}  // namespace
}  // namespace tavry::canvas
