#include "ocr/line_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "ocr/db_post.h"

namespace tavry::ocr {
namespace {

Quad Rect(double x0, double y0, double x1, double y1) {
  return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

// A piece of ASCII text whose characters are `pitch` wide from x0, on a box `height` high at
// top y; the box reaches a character's width beyond both ends.
Line Piece(const std::string& text, double x0, double y, double pitch = 30, double height = 60,
           double score = 0.9) {
  Line l{text, score, Rect(x0 - pitch, y, x0 + pitch * (double(text.size()) + 1), y + height), {}};
  for (size_t i = 0; i < text.size(); ++i) {
    const double x = x0 + pitch * double(i);
    l.chars.push_back({text[i], Rect(x, y, x + pitch, y + height)});
  }
  return l;
}

TEST(LinePiecesTest, RowsOfLargeTypeReadLeftToRight) {
  // Boxes 60 high whose tops lie 15 apart share a row; the next row starts 80 lower.
  std::vector<DetBox> boxes = {{Rect(300, 100, 500, 160), 1},
                               {Rect(10, 115, 200, 175), 2},
                               {Rect(10, 195, 200, 255), 3},
                               {Rect(300, 210, 500, 270), 4}};
  SortBoxes(boxes);
  std::vector<double> order;
  for (const DetBox& b : boxes) order.push_back(b.score);
  EXPECT_EQ(order, (std::vector<double>{2, 1, 3, 4}));
  EXPECT_FALSE(SameRow(Rect(0, 0, 10, 20), Rect(0, 10, 10, 30)));
  EXPECT_TRUE(SameRow(Rect(0, 0, 10, 20), Rect(0, 9, 10, 29)));
}

TEST(LinePiecesTest, PiecesOfARowJoin) {
  const struct {
    const char* name;
    std::vector<Line> pieces;
    std::vector<std::string> want;
  } cases[] = {
      // The last character of the first piece read again at the start of the second.
      {"a glyph read twice",
       {Piece("Google", 0, 0), Piece("e recommends", 150, 12)},
       {"Google recommends"}},
      {"a word gap between", {Piece("Links", 0, 0), Piece("keep", 200, 5)}, {"Links keep"}},
      {"a space already read", {Piece("Links ", 0, 0), Piece("keep", 200, 5)}, {"Links keep"}},
      {"three pieces",
       {Piece("one", 0, 0), Piece("two", 150, 0), Piece("six", 300, 0)},
       {"one two six"}},
      {"rows apart", {Piece("Links", 0, 0), Piece("keep", 0, 80)}, {"Links", "keep"}},
      // Further off than the row's height: another column.
      {"a column apart", {Piece("Links", 0, 0), Piece("keep", 400, 0)}, {"Links", "keep"}},
      {"read from a turned strip",
       {Piece("Links", 0, 0), Line{"keep", 0.9, Rect(200, 0, 300, 60), {}}},
       {"Links", "keep"}},
  };
  for (const auto& c : cases) {
    const std::vector<Line> joined = JoinPieces(c.pieces);
    std::vector<std::string> texts;
    for (const Line& l : joined) {
      texts.push_back(l.text);
      if (!l.chars.empty()) {
        EXPECT_EQ(l.chars.size(), base::RuneCount(l.text)) << c.name;
      }
    }
    EXPECT_EQ(texts, c.want) << c.name;
  }
}

TEST(LinePiecesTest, AJoinedLineSpansItsPiecesAndWeighsTheirScores) {
  const std::vector<Line> joined =
      JoinPieces({Piece("ab", 0, 0, 30, 60, 0.6), Piece("cdef", 120, 4, 30, 60, 0.9)});
  ASSERT_EQ(joined.size(), 1u);
  const Line& l = joined[0];
  EXPECT_EQ(l.text, "ab cdef");
  EXPECT_NEAR(l.score, (2 * 0.6 + 4 * 0.9) / 6, 1e-9);
  EXPECT_EQ(l.box[0].x, -30);
  EXPECT_EQ(l.box[1].x, 270);
  EXPECT_EQ(l.box[1].y, 4);
  // The space's box runs from the end of "b" to the start of "c".
  EXPECT_EQ(l.chars[2].rune, ' ');
  EXPECT_EQ(l.chars[2].box[0].x, 60);
  EXPECT_EQ(l.chars[2].box[1].x, 120);
}

}  // namespace
}  // namespace tavry::ocr
