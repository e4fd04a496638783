/*
 * Runs short content streams over small resource dictionaries and checks the display list, its
 * tables and the reports. Most tests walk a table of cases and compare the string of item kinds,
 * or the pen, colour and alpha recorded with an item. State shows only in what is painted, so an
 * operator under test is followed by a fill or stroke. The last tests spend a budget or cancel the
 * context.
 */
#include "pdfrender/interp/interp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "pdfrender/display/display_test_util.h"
#include "pdfrender/interp/interp_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using display::testing::PenWith;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Kinds;
using testing::PageFixture;
using testing::Paints;
using testing::StreamBody;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// W only marks a clip as pending: the next painting operator, n included, paints first and then
// clips to the same path. A pop at the end of the list comes from the end of the page, which
// closes what is still open.
TEST(Paths, PaintingAndClipping) {
  struct Case {
    const char* name;
    const char* content;
    const char* kinds;
  };
  // With no path, W f and W n drop the pending clip, so the fill after them stands alone. Q leaves
  // the path under construction as it is: the move before q and the line after it make one stroke.
  const Case cases[] = {
      {"W n clips without painting", "0 0 10 10 re W n", "clip pop"},
      {"W f fills, then clips to the same path", "0 0 10 10 re W f", "fill clip pop"},
      {"W before the path still clips", "W 0 0 10 10 re S", "stroke clip pop"},
      {"painting with no path forgets the clip", "W f 0 0 1 1 re f", "fill"},
      {"an empty path forgets the clip", "W n 1 1 m f", "fill"},
      {"segments before a move do nothing", "1 1 l 1 2 3 4 5 6 c 1 2 3 4 v 1 2 3 4 y h S", ""},
      {"re starts a path by itself", "0 0 5 5 re B", "fillstroke"},
      {"a single move is a path", "5 5 m S", "stroke"},
      {"q and W left open are balanced", "q 0 0 9 9 re W n q 1 1 2 2 re W n", "clip clip pop pop"},
      {"Q with nothing saved does nothing", "Q 0 0 1 1 re f", "fill"},
      {"Q pops the clips of its level", "q 0 0 9 9 re W n Q 0 0 1 1 re f", "clip pop fill"},
      {"the path survives q and Q", "0 0 m q 5 5 l Q S", "stroke"},
      {"an unknown operator does nothing", "0 0 1 1 re foo f", "fill"},
  };
  for (const Case& c : cases) {
    PageFixture fx;
    Result r = fx.Run(c.content);
    EXPECT_EQ(Kinds(r.list), c.kinds) << c.name;
    EXPECT_THAT(r.missing, IsEmpty()) << c.name;
  }
}

// The three verbs and three points of the path ended by n are taken back, leaving the move and
// line of the stroked one.
TEST(Paths, UnpaintedPathsLeaveTheTables) {
  PageFixture fx;
  Result r = fx.Run("0 0 m 5 5 l 9 9 l n 1 1 m 2 2 l S");
  EXPECT_EQ(r.list.verbs.size(), 2u);
  EXPECT_EQ(r.list.points.size(), 2u);
  ASSERT_EQ(r.list.items.size(), 1u);
  EXPECT_EQ(r.list.PathPoints(r.list.items[0].path)[1].x, 2);
}

TEST(Paths, CurvesTakeTheCurrentPoint) {
  PageFixture fx;
  Result r = fx.Run("1 1 m 2 2 3 3 v 4 4 5 5 y h S");
  ASSERT_EQ(r.list.items.size(), 1u);
  auto pts = r.list.PathPoints(r.list.items[0].path);
  // One point for the move and three for each curve make 7; h adds none. The v curve takes indexes
  // 1 to 3, y 4 to 6.
  ASSERT_EQ(pts.size(), 7u);
  EXPECT_EQ(pts[1], (geom::Point{1, 1}));  // v: the current point is the first control
  EXPECT_EQ(pts[5], (geom::Point{5, 5}));  // y: the end is the second control
  EXPECT_EQ(pts[6], (geom::Point{5, 5}));
}

TEST(State, PenOperators) {
  struct Case {
    const char* content;
    display::StrokeStyle want;
  };
  const display::StrokeStyle d;
  // Cap and join numbers lose their fraction, so 1.7 gives 1, the round cap; 3 is past the last
  // style and changes nothing. A width loses its sign, and a miter limit below 1 is ignored. Dash
  // entries that are not numbers are skipped, an empty array still sets the phase, and a missing
  // phase counts as 0.
  const Case cases[] = {
      {"0.5 J", d},
      {"1.7 J", PenWith([](auto& s) { s.cap = display::Cap::kRound; })},
      {"3 J", d},
      {"2 j", PenWith([](auto& s) { s.join = display::Join::kBevel; })},
      {"-2 w", PenWith([](auto& s) { s.width = 2; })},
      {"0.5 M", d},
      {"4 M", PenWith([](auto& s) { s.miter_limit = 4; })},
      {"[3 -1] 0 d", d},
      {"[0 0] 0 d", d},
      {"[] 5 d", PenWith([](auto& s) { s.dash_phase = 5; })},
      {"[3 (x) 1] 2 d", PenWith([](auto& s) {
         s.dash = {3, 1}, s.dash_phase = 2;
       })},
      {"[2] d", PenWith([](auto& s) { s.dash = {2}; })},
  };
  for (const Case& c : cases) {
    PageFixture fx;
    Result r = fx.Run(std::string(c.content) + " 0 0 m 1 1 l S");
    ASSERT_EQ(r.list.pens.size(), 1u) << c.content;
    EXPECT_TRUE(display::PenEqual(r.list.pens[0], c.want)) << c.content;
  }
}

TEST(State, BoundsOnWhatEveryStateCopies) {
  PageFixture fx;
  // A dash longer than any real one is drawn solid rather than copied into every saved state.
  Result dash = fx.Run("[" + Repeat("1 ", 2000) + "] 0 d 0 0 m 1 1 l S");
  ASSERT_EQ(dash.list.pens.size(), 1u);
  EXPECT_THAT(dash.list.pens[0].dash, IsEmpty());
  // Sections past the depth bound are not kept, yet their EMC still balances.
  Result marks = fx.Run(Repeat("/T BMC ", 5000) + Repeat("EMC ", 5000) + "0 0 1 1 re f");
  // Of the 5000 sections 4096 are kept and 904 only counted; the 5000 EMC must use up both before
  // the fill.
  EXPECT_EQ(Kinds(marks.list), "fill");
}

TEST(State, SavedStatesStopAt1024) {
  PageFixture fx;
  // 1030 saves keep 1024; the red fill inside is undone by the first 1024 restores only.
  Result r = fx.Run("0 0 1 rg " + Repeat("q ", 1024) + "1 0 0 rg q q q q q q " +
                    Repeat("Q ", 1024) + "0 0 1 1 re f");
  // Blue was in force at each of the 1024 saves made before red was set, so going back through
  // them leaves blue.
  ASSERT_EQ(r.list.items.size(), 1u);
  EXPECT_EQ(r.list.items[0].fill.color, (display::Color{0, 0, 1}));
}

// The first cm has seven operands and drops the leading 1. The second has five numbers and a
// string, which is no matrix, so the first stays in force.
TEST(State, ConcatUsesTheLastSixNumbers) {
  PageFixture fx;
  Result r = fx.Run("1 2 0 0 2 10 20 cm 1 0 0 1 0 (x) cm 0 0 1 1 re f");
  ASSERT_EQ(r.list.items.size(), 1u);
  EXPECT_EQ(r.list.matrices[r.list.items[0].ctm], (geom::Matrix{2, 0, 0, 2, 10, 20}));
}

TEST(Color, DeviceAndNamedSpaces) {
  PageFixture fx(
      "<< /ColorSpace << /CSRGB /DeviceRGB /CSShort /RGB /None [/Separation /None /DeviceGray "
      "4 0 R] /P /Pattern >> >>",
      {{4, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}});
  struct Case {
    const char* content;
    std::optional<display::Color> fill;  // nothing: no fill item
    const char* missing;
  };
  // Components are clamped to 0..1, so 2 -1 0.5 becomes 1 0 0.5. /CSRGB leads through the
  // resources to DeviceRGB, but /RGB is not accepted there and is reported like an unknown name. A
  // Separation named None, or a Pattern space with no pattern chosen, paints nothing and reports
  // nothing.
  const Case cases[] = {
      {"1 0 0 rg /DeviceGray cs f", display::Color{1, 0, 0}, ""},
      {"2 -1 0.5 rg", display::Color{1, 0, 0.5}, ""},
      {"/CSRGB cs 0 1 0 sc", display::Color{0, 1, 0}, ""},
      {"/CSShort cs 0 1 0 sc", std::nullopt, "fill color space"},
      {"/P cs 1 0 0 sc", std::nullopt, ""},
      {"/Pattern cs 0.5 g", display::Color{0.5, 0.5, 0.5}, ""},
      {"/None cs 1 scn", std::nullopt, ""},
      {"/Unknown cs 1 sc", std::nullopt, "fill color space"},
  };
  for (const Case& c : cases) {
    Result r = fx.Run(std::string(c.content) + " 0 0 1 1 re f");
    auto paints = Paints(r.list);
    if (c.fill) {
      ASSERT_EQ(paints.size(), 1u) << c.content;
      EXPECT_NEAR(paints[0].fill.color.r, c.fill->r, 1e-9) << c.content;
      EXPECT_NEAR(paints[0].fill.color.g, c.fill->g, 1e-9) << c.content;
      EXPECT_NEAR(paints[0].fill.color.b, c.fill->b, 1e-9) << c.content;
    } else {
      EXPECT_THAT(paints, IsEmpty()) << c.content;
    }
    if (*c.missing) {
      EXPECT_THAT(r.missing, ElementsAre(c.missing)) << c.content;
    } else {
      EXPECT_THAT(r.missing, IsEmpty()) << c.content;
    }
  }
}

// Both fills fail for the same reason and share one report; the stroke has its own text. An
// unusable space drops the painting instead of falling back to black.
TEST(Color, UnknownSpaceReportedOncePerPage) {
  PageFixture fx;
  Result r = fx.Run("/Nope cs 0 0 1 1 re f /Nope CS 0 0 2 2 re f 0 0 3 3 re S");
  EXPECT_THAT(r.missing, ElementsAre("fill color space", "stroke color space"));
  EXPECT_THAT(r.list.items, IsEmpty());
}

TEST(ExtGState, Parameters) {
  struct Case {
    const char* dict;
    display::StrokeStyle pen;
    double fill_alpha, stroke_alpha;
  };
  const display::StrokeStyle d;
  // Alphas are clamped: /ca 1.5 gives 1 and /CA -1 gives 0. In /D [5 2] the first entry is not an
  // array, which leaves the line solid but sets the phase to 2; a /D of three entries is ignored
  // as a whole.
  const Case cases[] = {
      {"/LC 1.7", PenWith([](auto& s) { s.cap = display::Cap::kRound; }), 1, 1},
      {"/LC -0.5", d, 1, 1},
      {"/LC 3", d, 1, 1},
      {"/LJ 2", PenWith([](auto& s) { s.join = display::Join::kBevel; }), 1, 1},
      {"/ML 0.5", d, 1, 1},
      {"/LW -3", PenWith([](auto& s) { s.width = 3; }), 1, 1},
      {"/ca 1.5 /CA -1", d, 1, 0},
      {"/ca 0.25", d, 0.25, 1},
      {"/D [5 2]", PenWith([](auto& s) { s.dash_phase = 2; }), 1, 1},
      {"/D [[4 (x) 2] 1]", PenWith([](auto& s) {
         s.dash = {4, 2}, s.dash_phase = 1;
       }),
       1, 1},
      {"/D [[4] 1 2]", d, 1, 1},
      {"/Font [5 0 R 12] /OP true", d, 1, 1},
  };
  for (const Case& c : cases) {
    PageFixture fx(std::string("<< /ExtGState << /G << ") + c.dict + " >> >> >>");
    // B puts the pen and both alphas into one item.
    Result r = fx.Run("/G gs 0 0 1 1 re B");
    ASSERT_EQ(r.list.items.size(), 1u) << c.dict;
    EXPECT_TRUE(display::PenEqual(r.list.pens[0], c.pen)) << c.dict;
    EXPECT_EQ(r.list.items[0].fill.alpha, c.fill_alpha) << c.dict;
    EXPECT_EQ(r.list.items[0].stroke.alpha, c.stroke_alpha) << c.dict;
  }
}

TEST(ExtGState, OpacityTravelsWithTheState) {
  PageFixture fx("<< /ExtGState << /Half << /ca 0.5 >> >> >>");
  Result r = fx.Run("q /Half gs 0 0 1 1 re f Q 0 0 1 1 re f");
  ASSERT_EQ(r.list.items.size(), 2u);
  EXPECT_EQ(r.list.items[0].fill.alpha, 0.5);
  EXPECT_EQ(r.list.items[1].fill.alpha, 1);
}

// The last group opens two sections and closes four, so two EMC find nothing open.
TEST(MarkedContent, MarksAndIds) {
  PageFixture fx("<< /Properties << /P1 << /ActualText (x) >> >> >>");
  // Balanced or not, marked content never disturbs drawing.
  Result r = fx.Run(
      "/Span /P1 BDC EMC /Span /P1 BDC EMC /Span << /A 1 >> BDC EMC /Span << /A 1 >> BDC "
      "/Tag BDC EMC EMC EMC EMC 0 0 1 1 re f");
  EXPECT_EQ(Kinds(r.list), "fill");
  EXPECT_THAT(r.missing, IsEmpty());
}

TEST(Forms, MatrixBBoxAndState) {
  struct Case {
    const char* name;
    const char* form_keys;
    const char* form_content;
    const char* page;
    const char* kinds;
  };
  // The place of the pops shows whether state leaks. The form's own pops must come before the
  // page's later fill, and a Q that reached the caller's state would give "clip pop fill" instead
  // of "clip fill pop".
  const Case cases[] = {
      {"a form is clipped to its box", "/BBox [0 0 10 10]", "0 0 5 5 re f", "/X Do",
       "clip fill pop"},
      {"a form without a box is not clipped", "", "0 0 5 5 re f", "/X Do", "fill"},
      {"a form's open q and clip end with it", "/BBox [0 0 10 10]", "q 0 0 5 5 re W n",
       "/X Do 0 0 1 1 re f", "clip clip pop pop fill"},
      {"Q in a form never restores the caller's state", "", "Q Q 0 0 5 5 re f",
       "q 0 0 9 9 re W n /X Do Q", "clip fill pop"},
      {"a name that is not an XObject does nothing", "", "0 0 5 5 re f", "/Y Do", ""},
  };
  for (const Case& c : cases) {
    PageFixture fx("<< /XObject << /X 4 0 R >> >>",
                   {{4, StreamBody(std::string("/Type /XObject /Subtype /Form ") + c.form_keys,
                                   c.form_content)}});
    Result r = fx.Run(c.page);
    EXPECT_EQ(Kinds(r.list), c.kinds) << c.name;
  }
}

// The corners are put in order, so the box path starts at 0 0. The string in the /Matrix of /Y
// makes the whole matrix count as the identity.
TEST(Forms, BoxIsNormalisedAndMatrixChecked) {
  PageFixture fx(
      "<< /XObject << /X 4 0 R /Y 5 0 R >> >>",
      {{4, StreamBody("/Subtype /Form /BBox [100 100 0 0] /Matrix [2 0 0 2 5 5]", "0 0 1 1 re f")},
       {5, StreamBody("/Subtype /Form /Matrix [2 0 0 2 5 (x)]", "0 0 1 1 re f")}});
  Result r = fx.Run("/X Do /Y Do");
  ASSERT_EQ(Kinds(r.list), "clip fill pop fill");
  const display::List& l = r.list;
  auto box = l.PathPoints(l.items[0].path);
  EXPECT_EQ(box[0], (geom::Point{0, 0}));
  EXPECT_EQ(box[2], (geom::Point{100, 100}));
  EXPECT_EQ(l.matrices[l.items[1].ctm], (geom::Matrix{2, 0, 0, 2, 5, 5}));
  EXPECT_EQ(l.matrices[l.items[3].ctm], (geom::Matrix{1, 0, 0, 1, 0, 0}));
}

TEST(Forms, SelfReferenceStopsAt32Levels) {
  // Every level fills once and draws itself twice: without one budget for the page this would
  // be 2^32 runs.
  PageFixture fx("<< /XObject << /X 4 0 R >> >>",
                 {{4, StreamBody("/Subtype /Form /Resources 3 0 R", "0 0 1 1 re f /X Do")}});
  Result once = fx.Run("/X Do");
  // Each level fills once before going down, so 32 fills mean kMaxFormDepth levels ran; stopping
  // there is not reported.
  EXPECT_EQ(Paints(once.list).size(), 32u);
  EXPECT_THAT(once.missing, IsEmpty());

  PageFixture twice(
      "<< /XObject << /X 4 0 R >> >>",
      {{4, StreamBody("/Subtype /Form /Resources 3 0 R", "0 0 1 1 re f /X Do /X Do")}});
  Options opt;
  // A level needs four operators for its one fill, so the budget ends the run with fewer fills
  // than operators.
  opt.limits.operators = 100000;
  Result r = twice.Run("/X Do", opt);
  EXPECT_THAT(r.missing, ElementsAre(std::string(kTooComplex)));
  EXPECT_LT(Paints(r.list).size(), 100000u);
}

// The form is drawn while the page's path is half built. Its rectangle must stay out of that
// path's range, which holds move, line, line with the points 1 1, 2 2 and 3 3.
TEST(Forms, AnOpenPathKeepsOnlyItsOwnVerbs) {
  PageFixture fx("<< /XObject << /X 4 0 R >> >>",
                 {{4, StreamBody("/Subtype /Form", "0 0 5 5 re f")}});
  Result r = fx.Run("1 1 m 2 2 l /X Do 3 3 l S");
  ASSERT_EQ(Kinds(r.list), "fill stroke");
  auto verbs = r.list.PathVerbs(r.list.items[1].path);
  auto pts = r.list.PathPoints(r.list.items[1].path);
  ASSERT_EQ(verbs.size(), 3u);
  EXPECT_EQ(pts[0], (geom::Point{1, 1}));
  EXPECT_EQ(pts[2], (geom::Point{3, 3}));
}

// The /Subtype of object 5 is a reference to the name /Form, and the stream is expected not to run
// as a form.
TEST(Forms, ImagesAndSubtypes) {
  PageFixture fx("<< /XObject << /I 4 0 R /R 5 0 R >> >>",
                 {{4, StreamBody("/Subtype /Image /Width 1 /Height 1", "x")},
                  {5, StreamBody("/Subtype 6 0 R", "0 0 1 1 re f")},
                  {6, "/Form"}});
  Result r = fx.Run("/R Do");
  EXPECT_THAT(r.list.items, IsEmpty());
  EXPECT_THAT(r.missing, IsEmpty());
  EXPECT_EQ(Kinds(fx.Run("/I Do /I Do").list), "");
}

TEST(Limits, ItemsPointsAndClipNesting) {
  PageFixture fx;
  Options opt;
  opt.limits.items = 10;
  Result items = fx.Run(Repeat("0 0 1 1 re f ", 20), opt);
  EXPECT_EQ(items.list.items.size(), 10u);
  EXPECT_THAT(items.missing, ElementsAre(std::string(kTooComplex)));

  Options pts;
  pts.limits.points = 100;
  // A move or line costs one verb and one point, so these 201 segments would take 402 entries
  // against the 100 allowed.
  Result points = fx.Run("0 0 m " + Repeat("1 1 l ", 200) + "S", pts);
  EXPECT_LE(points.list.points.size() + points.list.verbs.size(), 100u);

  // Each W n in one state opens a further clip group; past the cap none is emitted, and the
  // pushes that were still balance.
  Result clips = fx.Run(Repeat("0 0 9 9 re W n ", 300) + "0 0 1 1 re f");
  // All 300 clips sit in one state, so no pop comes before the end. The default open_brackets lets
  // 200 through, and the 100 refused ones must not get a pop.
  int pushes = 0, pops = 0;
  for (const auto& it : clips.list.items) {
    pushes += it.kind == display::Kind::kClipPush;
    pops += it.kind == display::Kind::kClipPop;
  }
  EXPECT_EQ(pushes, 200);
  EXPECT_EQ(pops, 200);
  EXPECT_THAT(clips.missing, ElementsAre(std::string(kClipsTooDeep)));
}

// The stop is requested before the run starts, and the caller gets an error, not a partial list.
TEST(Run, CancelledContextGivesItsError) {
  PageFixture fx;
  std::stop_source stop;
  stop.request_stop();
  base::Result<Result> r = fx.RunWith({stop.get_token()}, Repeat("0 0 1 1 re f ", 3000));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), ErrCancelled));
}

}  // namespace
}  // namespace tavry::pdfrender::interp
