/*
 * Pins down how page elements are built and ordered, where anchored prose boxes land, and how
 * highlight spans and quads are read and drawn. The tests build small elements by hand and compare
 * exact strings, so a change in number formatting fails here as well as a change in geometry.
 * Docking joins the parts: a prose box names a highlight, the highlight names a page, and its
 * quads give the height.
 */
#include "canvas/pages.h"

#include <gtest/gtest.h>

#include "canvas/element_test_util.h"
#include "canvas/highlight.h"

namespace tavry::canvas {
namespace {

TEST(PagesTest, NewPageAndPageBox) {
  Element p = NewPage("p1", 3, "src", "ixref", 0, 0, 100, 612, 792);
  EXPECT_EQ(p.kind, "page");
  EXPECT_EQ(p.z, "");
  EXPECT_EQ(p.props, (Props{{"p", "0,100"},
                            {"s", "612,792"},
                            {"tiles", "src@792"},
                            {"ix", "ixref"},
                            {"pg", "3"},
                            {"lock", "1"}}));
  EXPECT_EQ(NewPage("p1", 3, "src", "ixref", 2, 0, 100, 612, -792).Get("rung"), "2");
  EXPECT_EQ(NewPage("p1", 3, "src", "ixref", 2, 0, 100, 612, -792).Get("tiles"), "src@792");
  // Page units count y upwards, so the top edge 720 becomes 100 + 792 - 720 = 172 on the board,
  // and the height is 720 - 700 = 20.
  EXPECT_EQ(PageBox(p, Rect{72, 700, 172, 720}), (Frame{72, 172, 100, 20}));
}

TEST(PagesTest, OrdinalsAndOrder) {
  for (auto [pg, want] : {std::pair{"3", 3}, {" 3", 0}, {"-1", 0}, {"x", 0}, {"", 0}}) {
    EXPECT_EQ(Ordinal(MakeElement("p", "page", "", {{"pg", pg}})), want) << pg;
  }
  Element gone = MakeElement("D", "page", "0", {{"pg", "0"}});
  gone.del = 1;
  std::vector<Element> board = {MakeElement("C", "page", "c", {{"pg", "1"}}), gone,
                                MakeElement("A", "page", "a", {{"pg", "2"}}),
                                MakeElement("B", "page", "b", {{"pg", "1"}}),
                                MakeElement("R", "rect", "0", {})};
  std::vector<std::string> ids;
  for (const Element& e : SortPages(board)) ids.push_back(e.id);
  // B and C share ordinal 1, so their z keys b and c settle the order; the deleted page and the
  // rectangle drop out.
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "C", "A"}));

  // The empty z key sets no bound, for no string sorts below it.
  EXPECT_EQ(PagesBelow({MakeElement("a", "rect", "i", {}), MakeElement("b", "rect", "", {})}, 3),
            (std::vector<std::string>{"2", "4", "9"}));
  EXPECT_EQ(PagesBelow({MakeElement("a", "rect", "", {})}, 1), (std::vector<std::string>{"i"}));
  EXPECT_TRUE(PagesBelow({}, 0).empty());
  EXPECT_TRUE(PagesBelow({}, -5).empty());
}

TEST(PagesTest, Docking) {
  std::vector<Element> board = {
      MakeElement("P", "page", "a", {{"p", "0,0"}, {"s", "600,800"}, {"pg", "1"}}),
      MakeElement("H", "highlight", "b", {{"anc", "P"}, {"q", "100,300,50,10 100,200,80,10"}}),
      MakeElement("B", "prose", "c", {{"s", "200,50"}, {"anc", "H"}}),
      MakeElement("A", "prose", "d", {{"s", "200,100"}, {"anc", "H"}}),
      MakeElement("X", "prose", "e", {{"s", "10,10"}, {"anc", "nothing"}}),
      MakeElement("F", "prose", "f", {{"p", "5,5"}, {"s", "10,10"}}),
  };
  std::vector<Element> placed = PlaceDocked(board);
  ASSERT_EQ(placed.size(), board.size());
  // The margin column starts 24 right of the page, at 600 + 24. Both boxes aim for the highlight's
  // topmost quad at 200: A takes it though B comes first in the list and in z order, and B follows
  // at 200 + 100 + 24 = 324.
  EXPECT_EQ(placed[3].Get("p"), "624,200");
  EXPECT_EQ(placed[2].Get("p"), "624,324");
  EXPECT_EQ(placed[4].Get("p"), "624,0");
  EXPECT_EQ(placed[5], board[5]);
  EXPECT_EQ(board[3].Get("p"), "");

  std::vector<Element> no_page = {MakeElement("X", "prose", "e", {{"s", "10,10"}, {"anc", "H"}})};
  EXPECT_EQ(PlaceDocked(no_page)[0].Get("p"), "0,0");
  std::vector<Element> undocked = {board[0], board[5]};
  EXPECT_EQ(PlaceDocked(undocked), undocked);
}

TEST(HighlightTest, SpanQuadsAndPaths) {
  const struct {
    const char* span;
    MarkSpan want;
  } spans[] = {{"3,10", {3, 10, true}},
               {" 3 , 10 ", {3, 10, true}},
               {"10,3", {}},
               {"-1,4", {}},
               {"3,3", {}},
               {"3", {}}};
  for (const auto& c : spans) {
    EXPECT_EQ(Span(MakeElement("h", "highlight", "", {{"span", c.span}})), c.want) << c.span;
  }
  Element h = MakeElement("h", "highlight", "", {{"q", "10,20,30,5 0,0,0,5 1,2,3 a,1,1,1"}});
  std::vector<Rect> q = Quads(h);
  // Only the first quad survives: the second has no width, the third has three numbers and the
  // fourth a letter.
  ASSERT_EQ(q, (std::vector<Rect>{{10, 20, 40, 25}}));
  EXPECT_EQ(MarkPath(q, "hl"), "M10 20H40V25H10Z");
  // The quad is 5 high; the underline fills its lowest 0.4, and the strike takes 0.4 about the
  // middle, 22.5.
  EXPECT_EQ(MarkPath(q, "ul"), "M10 24.6H40V25H10Z");
  EXPECT_EQ(MarkPath(q, "st"), "M10 22.3H40V22.7H10Z");
  EXPECT_EQ(MarkPath({{0, 0, 1, 1}, {5, 5, 5, 9}, {0, 0, 2, 2}}, "hl"), "M0 0H1V1H0Z M0 0H2V2H0Z");
  EXPECT_EQ(MarkPath({}, "hl"), "");
}

}  // namespace
}  // namespace tavry::canvas
