/*
 * Runs small pages whose patterns are built in memory and checks the tiles, paints and misses that
 * the interpreter records. Patterns numbers the cells from 10 in the order given and names them in
 * the page's resources; Cell wraps content in a pattern stream. Each test selects a pattern with
 * scn, paints a rectangle, and then looks at both the page's list and the cell's own list inside
 * the tile.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdfrender/display/display.h"
#include "pdfrender/interp/interp.h"
#include "pdfrender/interp/interp_test_util.h"
#include "pdfrender/interp/interpreter.h"

namespace tavry::pdfrender::interp {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Kinds;
using testing::PageFixture;
using testing::Paints;
using xref::testing::StreamBody;

// The empty Resources dictionary is the cell's own, so nothing falls back to the page's resources.
std::string Cell(const std::string& keys, const std::string& content) {
  return StreamBody("/PatternType 1 /Resources << >> " + keys, content);
}

// Patterns /P to /Z over objects 10 up, with an uncoloured space /U over DeviceRGB and /H
// setting fill alpha 0.5.
PageFixture Patterns(const std::vector<std::pair<std::string, std::string>>& cells) {
  std::string names;
  std::vector<std::pair<uint32_t, std::string>> objects;
  uint32_t num = 10;
  for (const auto& [name, body] : cells) {
    names += fmt::format("/{} {} 0 R ", name, num);
    objects.emplace_back(num++, body);
  }
  return PageFixture("<< /Pattern << " + names +
                         ">> /ColorSpace << /U [/Pattern /DeviceRGB] >> /ExtGState << /H << /ca "
                         "0.5 >> >> >>",
                     objects);
}

const std::string kSquare = "0 0 10 10 re f";

// Pattern P has its BBox corners reversed and a negative XStep: the box must come out sorted while
// the step keeps its sign.
TEST(Tiling, TileRecords) {
  PageFixture fx = Patterns({
      {"P", Cell("/PaintType 1 /BBox [100 100 0 0] /XStep -20 /YStep 20 /Matrix [2 0 0 2 5 5]",
                 kSquare)},
      {"Zero", Cell("/PaintType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10", kSquare)},
      {"Box3", Cell("/PaintType 1 /BBox [0 0 10] /XStep 10 /YStep 10", kSquare)},
      {"Dict", "<< /PatternType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 >>"},
  });
  Result r = fx.Run("/Pattern cs /P scn 0 0 50 50 re f");
  ASSERT_EQ(r.list.tiles.size(), 1u);
  const display::Tile& t = r.list.tiles[0];
  EXPECT_EQ(t.bbox, (geom::Rect{0, 0, 100, 100}));
  EXPECT_EQ(t.step[0], -20);
  EXPECT_EQ(t.matrix, (geom::Matrix{2, 0, 0, 2, 5, 5}));
  EXPECT_TRUE(t.colored);
  // The clip to the BBox opens the cell's list and is closed again at its end.
  EXPECT_EQ(Kinds(*t.content), "clip fill pop");
  EXPECT_EQ(Paints(r.list)[0].fill.tile, 1);
  EXPECT_THAT(r.missing, IsEmpty());

  // Malformed patterns paint nothing, silently.
  for (const char* name : {"Zero", "Box3", "Dict"}) {
    // In turn, these have a zero XStep, a BBox of three numbers, and a dictionary with no stream;
    // each makes TilingPattern return before building a tile.
    Result bad = fx.Run(fmt::format("/Pattern cs /{} scn 0 0 50 50 re f", name));
    EXPECT_EQ(Kinds(bad.list), "") << name;
    EXPECT_THAT(bad.missing, IsEmpty()) << name;
  }
}

// Checks the measured bounds and the copy count together, since the count is taken from the
// measured reach.
TEST(Tiling, ReachAndCopies) {
  struct Case {
    const char* name;
    std::string content;
    geom::Rect reach;
    int64_t copies;
  };
  const double g = 0.05;  // the margin of a 10 by 10 box
  // The whole-cell fill grows by the margin but is cut back to the box, and its touching edges
  // give 3 × 3 copies. The inner fill stays clear of the edges, so 1. The first stroke reaches 2 ×
  // 10 from its point and fills the box; the scaled one reaches 1 around (5, 5). In the text case
  // the inline image forces the whole box despite the small fill.
  const Case cases[] = {
      {"a fill of the whole cell", kSquare, {0, 0, 10, 10}, 9},
      {"a fill inside", "2 2 6 6 re f", {2 - g, 2 - g, 8 + g, 8 + g}, 1},
      {"a mitred stroke", "10 M 2 w 5 5 m 5 5 l S", {0, 0, 10, 10}, 9},
      {"a mitred stroke under half scale",
       "0.5 0 0 0.5 0 0 cm 2 w 1 M 10 10 m 10 10 l S",
       {4 - g, 4 - g, 6 + g, 6 + g},
       1},
      {"text", "BT ET 2 2 1 1 re f BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI", {0, 0, 10, 10}, 9},
      {"nothing", "", {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    PageFixture fx =
        Patterns({{"P", Cell("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", c.content)}});
    Result r = fx.Run("/Pattern cs /P scn 0 0 50 50 re f");
    ASSERT_EQ(r.list.tiles.size(), 1u) << c.name;
    const geom::Rect& got = r.list.tiles[0].reach;
    EXPECT_NEAR(got.x0, c.reach.x0, 1e-9) << c.name;
    EXPECT_NEAR(got.y0, c.reach.y0, 1e-9) << c.name;
    EXPECT_NEAR(got.x1, c.reach.x1, 1e-9) << c.name;
    EXPECT_NEAR(got.y1, c.reach.y1, 1e-9) << c.name;
    // The negative step shows that only its size counts.
    EXPECT_EQ(OverhangCopies(got, -10, 10), c.copies) << c.name;
  }
  // The rule with steps apart from the cell's size, and counts past any bar.
  EXPECT_EQ(OverhangCopies({0, 0, 10, 10}, 3, 10), 5 * 3);
  // The division overflows to infinity, so the count saturates instead of reaching the integer
  // cast.
  EXPECT_EQ(OverhangCopies({-1e300, 0, 1e300, 1}, 1e-300, 10), int64_t{1000000000000000});
  EXPECT_EQ(OverhangCopies({0, 0, 10, 10}, 1.0 / 0.0, 10), 0);

  // Each axis gives floor(110 / 10) + 10 + 1 = 22 shifts, so 484 copies, far over the bar of 25.
  PageFixture wide =
      Patterns({{"P", Cell("/PaintType 1 /BBox [-100 -100 100 100] /XStep 10 /YStep 10",
                           "-100 -100 200 200 re f")}});
  Result r = wide.Run("/Pattern cs /P scn 0 0 50 50 re f");
  EXPECT_THAT(r.missing, ElementsAre("tiling pattern cell overlapping too many tiles"));
  // The miss does not stop the paint from being recorded.
  EXPECT_EQ(Paints(r.list).size(), 1u);
}

// The cell sets green for its fill and blue for its stroke, so a colour operator that took effect
// would show up in the marks.
TEST(Tiling, UncolouredCells) {
  PageFixture fx = Patterns({{"P", Cell("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                                        "0 1 0 rg 0 0 5 5 re f 0 0 1 RG 5 5 m 9 9 l S")}});
  struct Case {
    const char* content;
    display::Color want;
  };
  // Only the full set of three operands over a space with a base gives red; no operands, too few,
  // or a plain Pattern space without a base all give black.
  const Case cases[] = {
      {"/U cs 1 0 0 /P scn", {1, 0, 0}},
      {"/U cs /P scn", {0, 0, 0}},
      {"/U cs 1 0 /P scn", {0, 0, 0}},
      {"/Pattern cs 1 0 0 /P scn", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Result r = fx.Run(std::string(c.content) + " 0 0 50 50 re f");
    ASSERT_EQ(r.list.tiles.size(), 1u) << c.content;
    const display::Tile& t = r.list.tiles[0];
    EXPECT_FALSE(t.colored);
    // Colour operators in the cell have no effect.
    const std::vector<display::Item> marks = Paints(*t.content);
    // The first mark is the cell's fill and the second its stroke; both must carry the one forced
    // colour.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].fill.color, c.want) << c.content;
    EXPECT_EQ(marks[1].stroke.color, c.want) << c.content;
  }
}

// Follows one pattern through a change of fill alpha after it was selected, then through a second
// selection at the new alpha.
TEST(Tiling, AlphaRebuildsAndCache) {
  PageFixture fx =
      Patterns({{"P", Cell("/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", kSquare)},
                {"U", Cell("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", kSquare)}});
  Result r = fx.Run(
      "/Pattern cs /P scn 0 0 5 5 re f /H gs 0 0 5 5 re f 0 0 5 5 re f /Pattern cs /P scn 0 0 5 5 "
      "re f");
  // Four paints need two tiles: one at alpha 1, and one at 0.5 that the last scn finds again
  // through the cache.
  ASSERT_EQ(r.list.tiles.size(), 2u);
  const std::vector<display::Item> p = Paints(r.list);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].fill.tile, 1);
  EXPECT_EQ(p[1].fill.tile, 2);
  EXPECT_EQ(p[2].fill.tile, 2);
  EXPECT_EQ(p[3].fill.tile, 2);
  EXPECT_EQ(Paints(*r.list.tiles[1].content)[0].fill.alpha, 0.5);
  // The cell carries the alpha; the paint does not apply it again, coloured or not.
  for (const display::Item& it : p) EXPECT_EQ(it.fill.alpha, 1);
  // Here /U names both the colour space and the pattern, which live in separate resource
  // dictionaries. The alpha changes after scn, so the rebuilt tile is the last one.
  Result u = fx.Run("/U cs 1 0 0 /U scn /H gs 0 0 5 5 re f");
  EXPECT_EQ(Paints(u.list)[0].fill.alpha, 1);
  EXPECT_EQ(Paints(*u.list.tiles.back().content)[0].fill.alpha, 0.5);
}

TEST(Tiling, NestingAndBudgets) {
  // Each level's cell paints with the next level's pattern: four levels build.
  std::vector<std::pair<std::string, std::string>> cells;
  std::string names;
  // Every cell lists all the patterns, by the numbers Patterns will hand out: 10 + k for the k-th.
  for (int k = 0; k < 6; k++) names += fmt::format("/L{} {} 0 R ", k, 10 + k);
  for (int k = 0; k < 6; k++) {
    cells.push_back({fmt::format("L{}", k),
                     StreamBody("/PatternType 1 /PaintType 1 /BBox [0 0 10 10] /XStep 10 "
                                "/YStep 10 /Resources << /Pattern << " +
                                    names + ">> >>",
                                fmt::format("/Pattern cs /L{} scn 0 0 5 5 re f", k + 1))});
  }
  PageFixture fx = Patterns(cells);
  Result r = fx.Run("/Pattern cs /L0 scn 0 0 50 50 re f");
  int depth = 0;
  // Follows the first tile of each list downwards; the cell whose own pattern was refused has no
  // tiles and ends the walk.
  for (const display::List* l = &r.list; !l->tiles.empty(); l = l->tiles[0].content.get()) depth++;
  EXPECT_EQ(depth, 4);
  // The refused build leaves the innermost fill without a usable paint, which is reported as a
  // second miss.
  EXPECT_THAT(r.missing, ElementsAre("tiling pattern nested too deep", "fill color space"));

  // Each colour of an uncoloured pattern is a tile of its own; past the page's tiles the side
  // is left unusable.
  PageFixture colours =
      Patterns({{"P", Cell("/PaintType 2 /BBox [0 0 10 10] /XStep 10 /YStep 10", kSquare)}});
  std::string fills;
  // The bound is inclusive, so this asks for one colour more than the budget; steps of 1e-4 in red
  // keep the cache keys distinct.
  for (int i = 0; i <= kMaxTiles; i++)
    fills += fmt::format("/U cs {} 0 0 /P scn 0 0 1 1 re f ", i * 1e-4);
  Result budget = colours.Run(fills);
  EXPECT_EQ(budget.list.tiles.size(), static_cast<size_t>(kMaxTiles));
  // The last fill, whose tile was refused, adds no paint.
  EXPECT_EQ(Paints(budget.list).size(), static_cast<size_t>(kMaxTiles));
  EXPECT_THAT(budget.missing, ElementsAre(std::string(kPatternBudget), "fill color space"));
}

}  // namespace
}  // namespace tavry::pdfrender::interp
