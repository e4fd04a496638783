/*
 * Checks text operators through the display list and the text records that short content streams
 * produce. The first tests cover glyph placement, rendering modes, text clips and font failures,
 * mostly with the one-font page of BoxPage. The Record tests look at how strings are folded into
 * text objects, and the Type3 tests at glyph procedures, their colours and their nesting.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pdfrender/interp/interp_test_util.h"
#include "pdfrender/interp/text_test_util.h"

namespace tavry::pdfrender::interp {
namespace {

using testing::BoxFont;
using ::testing::ElementsAre;
using testing::GlyphMatrices;
using testing::Kinds;
using testing::PageFixture;

constexpr double kEps = 1e-9;

// The extra resources are pasted as dictionary text after the Font entry, so they must be whole
// key and value pairs.
PageFixture BoxPage(const std::string& more_resources = "") {
  return PageFixture("<< /Font << /F 4 0 R >> " + more_resources + " >>", BoxFont(4));
}

// Collects the horizontal position of each glyph in drawing order.
std::vector<double> Xs(const display::List& l) {
  std::vector<double> out;
  for (const geom::Matrix& m : GlyphMatrices(l)) out.push_back(m.e);
  return out;
}

TEST(Text, GlyphsArePlacedByTheTextState) {
  struct Case {
    std::string content;
    // A glyph of this font advances 5 at size 10. The TJ number 120 takes 1.2 off, leaving 103.8;
    // half scaling with 2 Tc gives (5 + 2) * 0.5 = 3.5; and 3 Tw makes the space 8 wide, so B
    // lands at 13.
    std::vector<double> xs;
  } cases[] = {
      {"BT /F 10 Tf (AB) Tj ET", {0, 5}},
      {"BT /F 10 Tf 100 0 Td [(A) 120 (B)] TJ ET", {100, 103.8}},
      {"BT /F 10 Tf 2 Tc (AB) Tj ET", {0, 7}},
      {"BT /F 10 Tf 50 Tz 2 Tc (AB) Tj ET", {0, 3.5}},
      {"BT /F 10 Tf 0 Tz (AB) Tj ET", {0, 0}},
      {"BT /F 10 Tf 3 Tw (A B) Tj ET", {0, 5, 13}},  // the space glyph has no contours
      {"BT /F 10 Tf 1 0 0 1 7 9 Tm 5 TL T* (A) Tj ET", {7}},
      {"(AB) Tj", {}},                      // no font yet: nothing, not even an advance
      {"/F 10 Tf 1 2 Td (AB) Tj", {0, 0}},  // before BT the text matrix is all zero
  };
  for (const Case& c : cases) {
    PageFixture fx = BoxPage();
    std::vector<double> xs = Xs(fx.Run(c.content).list);
    // Must stop the test when the counts differ, since the loop below indexes both vectors.
    ASSERT_EQ(xs.size(), c.xs.size()) << c.content;
    for (size_t i = 0; i < xs.size(); i++) EXPECT_NEAR(xs[i], c.xs[i], kEps) << c.content;
  }
  PageFixture fx = BoxPage();
  auto ms = GlyphMatrices(fx.Run("BT /F 10 Tf 50 Tz 3 Ts 1 0 0 1 0 T* (A) Tj ET").list);
  ASSERT_EQ(ms.size(), 1u);
  // Half scaling affects the width, 10 * 0.5 = 5, but not the height or the rise. T* ignores the
  // numbers before it and, with no leading set, stays on its line.
  EXPECT_EQ(ms[0], (geom::Matrix{5, 0, 0, 10, 0, 3}));
}

TEST(Text, RenderingModesFillStrokeAndClip) {
  struct Case {
    int mode;
    bool fill, stroke;
    // The pop comes from Q, which closes the clip that ET pushed.
    std::string kinds;
  } cases[] = {
      {0, true, false, "glyph"},          {1, false, true, "glyph"},
      {2, true, true, "glyph"},           {3, false, false, ""},
      {4, true, false, "glyph clip pop"}, {5, false, true, "glyph clip pop"},
      {6, true, true, "glyph clip pop"},  {7, false, false, "clip pop"},
  };
  for (const Case& c : cases) {
    PageFixture fx = BoxPage();
    Result r = fx.Run("q BT /F 10 Tf " + std::to_string(c.mode) + " Tr (A) Tj ET Q");
    EXPECT_EQ(Kinds(r.list), c.kinds) << c.mode;
    // Mode 3 draws nothing and mode 7 starts with a clip, so neither has a glyph to look at.
    if (!r.list.items.empty() && r.list.items[0].kind == display::Kind::kGlyph) {
      EXPECT_EQ(r.list.items[0].fill_glyph, c.fill) << c.mode;
      EXPECT_EQ(r.list.items[0].stroke_glyph, c.stroke) << c.mode;
    }
    EXPECT_THAT(r.missing, ElementsAre()) << c.mode;
  }
  PageFixture fx = BoxPage();
  // Tr out of range changes nothing; 2.9 is mode 2.
  Result r = fx.Run("BT /F 10 Tf 3 Tr 8 Tr -1 Tr (A) Tj 2.9 Tr (A) Tj ET");
  // The first A stays in mode 3 and is invisible, which leaves one glyph from the second.
  ASSERT_EQ(Kinds(r.list), "glyph");
  EXPECT_TRUE(r.list.items[0].stroke_glyph);
}

TEST(Text, TextClipOfSpacesIsEmptyAndOutlinesAreInDefaultSpace) {
  PageFixture fx = BoxPage();
  // The fill is still listed, but it lies inside a clip that lets nothing through.
  Result spaces = fx.Run("q BT /F 10 Tf 7 Tr (  ) Tj ET 0 0 5 5 re f Q");
  ASSERT_EQ(Kinds(spaces.list), "clip fill pop");
  display::PathRef empty = spaces.list.items[0].path;
  // Move, line and close on one point.
  EXPECT_EQ(spaces.list.PathVerbs(empty).size(), 3u);

  // The box of A is 5 by 7 at size 10. Doubled and moved by 10 it spans x from 10 to 20 and
  // reaches y = 14. No Q follows, so the pop comes from the end of the page.
  Result box = fx.Run("2 0 0 2 10 0 cm BT /F 10 Tf 7 Tr (A) Tj ET");
  ASSERT_EQ(Kinds(box.list), "clip pop");
  const display::Item& clip = box.list.items[0];
  EXPECT_EQ(box.list.matrices[clip.ctm], (geom::Matrix{1, 0, 0, 1, 0, 0}));
  // Starts inside out, so that the first point sets all four sides.
  geom::Rect b{1e9, 1e9, -1e9, -1e9};
  for (const geom::Point& p : box.list.PathPoints(clip.path)) {
    b = {std::min(b.x0, p.x), std::min(b.y0, p.y), std::max(b.x1, p.x), std::max(b.y1, p.y)};
  }
  EXPECT_NEAR(b.x0, 10, kEps);
  EXPECT_NEAR(b.x1, 20, kEps);
  EXPECT_NEAR(b.y1, 14, kEps);
}

TEST(Text, FontsThatCannotBeLoadedAreReported) {
  PageFixture missing = BoxPage();
  Result r = missing.Run("BT /G 10 Tf (A) Tj /G 12 Tf (A) Tj ET");
  // The name fails at both Tf operators but is warned about once.
  EXPECT_THAT(r.warnings, ElementsAre("font resource G missing; set in Helvetica, as PDFium"));
  // The stock font is drawn with the built-in face that stands in for Helvetica.
  EXPECT_THAT(r.missing, ::testing::IsEmpty());
  EXPECT_EQ(Kinds(r.list), "glyph glyph");
  ASSERT_EQ(r.text.size(), 2u);
  // The second Tf still takes effect, with its own size.
  EXPECT_EQ(r.text[1]->size, 12);

  PageFixture bad("<< /Font << /F 4 0 R /X 7 0 R >> >>", [] {
    auto objs = BoxFont(4);
    objs.emplace_back(7, "<< /Subtype /Bogus >>");
    return objs;
  }());
  Result kept = bad.Run("BT /F 10 Tf /X 20 Tf (A) Tj ET");
  EXPECT_EQ(Kinds(kept.list), "glyph");
  // The failed Tf leaves font F in place but sets its size to 20.
  EXPECT_EQ(kept.list.matrices[kept.list.items[0].text].a, 20);
  EXPECT_THAT(kept.missing, ElementsAre("font: unsupported font type: /Bogus"));
}

TEST(Text, PaintsThatDrawNothing) {
  PageFixture fx = BoxPage("/ColorSpace << /Bad [/Foo] >>");
  // The unusable space is reported when the text is shown. Mode 4 would fill and clip, and the
  // clip part remains.
  Result r = fx.Run("/Bad cs BT /F 10 Tf 4 Tr (A) Tj ET");
  EXPECT_EQ(Kinds(r.list), "clip pop");  // no glyph, but its outline still clips
  EXPECT_THAT(r.missing, ElementsAre("fill color space"));
}

TEST(Text, OneStringSharesOneCTMEntry) {
  PageFixture fx = BoxPage();
  Result r = fx.Run("BT /F 10 Tf (AAB) Tj ET");
  ASSERT_EQ(Kinds(r.list), "glyph glyph glyph");
  // Three glyphs under one matrix need a single entry, and the font is listed once.
  for (const display::Item& it : r.list.items) EXPECT_EQ(it.ctm, r.list.items[0].ctm);
  EXPECT_EQ(r.list.fonts.size(), 1u);
}

TEST(Text, VerticalFontsAdvanceDownward) {
  auto objs = BoxFont(4);
  objs.emplace_back(7,
                    "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V "
                    "/DescendantFonts [8 0 R] >>");
  objs.emplace_back(8, "<< /Subtype /CIDFontType2 /W [1 [500] 32 [500]] /FontDescriptor 5 0 R >>");
  PageFixture fx("<< /Font << /V 7 0 R >> >>", objs);
  // Two bytes a code: 32 there gets no word spacing; character spacing adds to the y step.
  Result r = fx.Run("BT /V 10 Tf 1 Tc 7 Tw [<00010020> 100 <0001>] TJ ET");
  auto ms = GlyphMatrices(r.list);
  ASSERT_EQ(ms.size(), 3u);
  // The position vector (250, 880) moves each glyph left and down from its pen point; the
  // default advance of -1000 moves the pen down by 10, and the TJ number by another 1.
  const double ys[] = {-8.8, -8.8 - 9, -8.8 - 9 - 9 - 1};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_NEAR(ms[i].e, -2.5, kEps) << i;
    EXPECT_NEAR(ms[i].f, ys[i], kEps) << i;
  }
  ASSERT_EQ(r.text.size(), 1u);
  const text::Object& o = *r.text[0];
  EXPECT_THAT(o.code_lens, ElementsAre(2, 2, 2));
  EXPECT_EQ(o.ItemOrigin(1).x, -2.5);
  EXPECT_NEAR(o.ItemOrigin(1).y, -9 - 8.8, kEps);
  // Positions follow the pen and leave out the position vector: two steps of -9 and the -1 of the
  // TJ number.
  EXPECT_NEAR(o.positions[2], -19, kEps);
}

TEST(Record, TJIsFoldedIntoCodesAndKernings) {
  PageFixture fx = BoxPage();
  // Mode 3 draws nothing, yet its strings are recorded. The array of bare numbers and the empty
  // string make no record, which leaves two.
  Result r = fx.Run(
      "BT /F 10 Tf 3 Tr 1 0 0 1 50 60 Tm [200 (AB) -50 (C) 30] TJ "
      "[(A) 10 () 20 (B)] TJ [5 6] TJ () Tj ET");
  ASSERT_EQ(r.text.size(), 2u);
  const text::Object& o = *r.text[0];
  EXPECT_THAT(o.codes, ElementsAre('A', 'B', 'C'));
  // The -50 after B is kept with B and moves C from 10 to 10.5. The 30 after the last code does
  // not show up here.
  EXPECT_THAT(o.kernings, ElementsAre(0, -50, 0));
  EXPECT_THAT(o.positions, ElementsAre(0, 5, 10.5));
  EXPECT_NEAR(o.matrix.e, 48, kEps);  // the lead of 200 moves the start back by 2
  EXPECT_EQ(o.matrix.f, 60);
  // From the start at 48 the last glyph begins at 10.5 and is 5 wide, which ends at 63.5. The
  // height is that of the 7 unit box.
  EXPECT_EQ(o.rect, (geom::Rect{48, 60, 63.5, 67}));
  EXPECT_EQ(o.holder, 0);
  // The numbers on both sides of the empty string are added up: 10 + 20.
  EXPECT_THAT(r.text[1]->kernings, ElementsAre(30, 0));
  EXPECT_EQ(r.text[1]->seq, 1);
}

TEST(Record, FormsMarksAndStrokeAllowance) {
  PageFixture fx("<< /Font << /F 4 0 R >> /XObject << /X 7 0 R >> >>", [] {
    auto objs = BoxFont(4);
    objs.emplace_back(7, testing::StreamBody("/Subtype /Form /Matrix [2 0 0 2 0 0] "
                                             "/Resources << /Font << /F 4 0 R >> >>",
                                             "BT /F 10 Tf 1 0 0 1 5 0 Tm (A) Tj ET"));
    return objs;
  }());
  Result r = fx.Run(
      "1 0 0 1 100 0 cm /X Do 4 w /P <</ActualText (ab)>> BDC BT /F 10 Tf 2 Tr (A) Tj ET EMC");
  ASSERT_EQ(r.text.size(), 2u);
  const text::Object& in_form = *r.text[0];
  // The form's own Matrix comes first and the page's shift after it, so the 100 is not doubled.
  EXPECT_EQ(in_form.form, (geom::Matrix{2, 0, 0, 2, 100, 0}));
  EXPECT_EQ(in_form.matrix, (geom::Matrix{1, 0, 0, 1, 5, 0}));
  // Text inside a form has a different holder from the page's own text, which has 0.
  EXPECT_EQ(in_form.holder, 1);
  const text::Object& page = *r.text[1];
  EXPECT_EQ(page.form, (geom::Matrix{1, 0, 0, 1, 0, 0}));
  // The glyph box runs from 100 to 105 and from 0 to 7; a pen 4 wide adds 2 on each side.
  EXPECT_EQ(page.rect, (geom::Rect{98, -2, 107, 9}));  // grown by half the pen width
  ASSERT_EQ(text::Depth(page.marks), 1u);
  EXPECT_EQ(page.marks->mark.actual_text, U"ab");
}

// A Type 3 font with the glyphs a and b in CharProcs object `procs`, the resources
// `resources` of its own.
std::string Type3Font(const std::string& resources, uint32_t procs) {
  // The font matrix makes a width of 1000 one text unit, so a glyph advances 10 at size 10.
  return "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 "
         "1000] /FirstChar 97 /LastChar 98 /Widths [1000 1000] /Encoding << /Differences [97 /a "
         "/b] >> /CharProcs " +
         std::to_string(procs) + " 0 R /Resources << " + resources + " >> >>";
}

TEST(Type3, ProceduresPaintInTheTextColour) {
  // Both glyphs set blue and half opacity, then fill a square; only the d0 one keeps them.
  auto proc = [](bool colored) {
    // d0 declares a glyph that brings its own colours. d1 declares a bare shape, whose colour
    // settings are ignored in favour of the text's.
    return testing::StreamBody("", std::string(colored ? "1000 0 d0" : "1000 0 0 0 1000 1000 d1") +
                                       " 0 0 1 rg /A gs 0 0 1000 1000 re f");
  };
  const std::string own = "/ExtGState << /A << /ca 0.5 >> >>";
  // U leads through object 5 to the d1 procedure and C through object 7 to the d0 one. P is a
  // tiling pattern with an empty cell.
  PageFixture fx("<< /Font << /U 4 0 R /C 6 0 R >> /Pattern << /P 9 0 R >> >>",
                 {{4, Type3Font(own, 5)},
                  {5, "<< /a 8 0 R >>"},
                  {6, Type3Font(own, 7)},
                  {7, "<< /a 10 0 R >>"},
                  {8, proc(false)},
                  {9, testing::StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 "
                                          "1] /XStep 1 /YStep 1 /Resources << >>",
                                          "")},
                  {10, proc(true)}});
  Result red = fx.Run("1 0 0 rg BT /U 10 Tf (a) Tj /C 10 Tf (a) Tj ET");
  auto paints = testing::Paints(red.list);
  ASSERT_EQ(paints.size(), 2u);
  // The uncoloured glyph ignores both its blue and its half opacity and takes the red of the text.
  EXPECT_EQ(paints[0].fill.color, (display::Color{1, 0, 0}));
  EXPECT_EQ(paints[0].fill.alpha, 1);
  EXPECT_EQ(paints[1].fill.color, (display::Color{0, 0, 1}));
  EXPECT_EQ(paints[1].fill.alpha, 0.5);
  // Size 10 times the font matrix is 0.01. The second glyph starts where the first one's advance
  // of 10 ended.
  EXPECT_EQ(red.list.matrices[paints[0].ctm], (geom::Matrix{0.01, 0, 0, 0.01, 0, 0}));
  EXPECT_EQ(red.list.matrices[paints[1].ctm], (geom::Matrix{0.01, 0, 0, 0.01, 10, 0}));
  EXPECT_EQ(red.text.size(), 2u);

  Result pattern = fx.Run("/Pattern cs /P scn BT /U 10 Tf (a) Tj /C 10 Tf (a) Tj ET");
  paints = testing::Paints(pattern.list);  // the uncoloured glyph draws nothing
  ASSERT_EQ(paints.size(), 1u);
  EXPECT_EQ(paints[0].fill.color, (display::Color{0, 0, 1}));

  // In mode 3 the procedure is not run at all.
  Result invisible = fx.Run("BT /U 10 Tf 3 Tr (a) Tj 7 Tr (a) Tj ET");
  EXPECT_EQ(Kinds(invisible.list), "fill");  // mode 7 runs the procedure, and clips nothing
}

TEST(Type3, NestingStopsAtItsOwnFontAndFourDeep) {
  // Fonts 1 to 5, each drawing a square for a and, for b, glyph b of the next one (font 5's
  // b shows its own font).
  std::vector<std::pair<uint32_t, std::string>> objs;
  // Font i takes the numbers 10i to 10i + 3: the font, its CharProcs, then the procedures for a
  // and b.
  for (uint32_t i = 1; i <= 5; i++) {
    uint32_t base = 10 * i;
    std::string next = "/N " + std::to_string(i < 5 ? 10 * (i + 1) : base) + " 0 R";
    objs.emplace_back(base, Type3Font("/Font << " + next + " >>", base + 1));
    objs.emplace_back(base + 1, "<< /a " + std::to_string(base + 2) + " 0 R /b " +
                                    std::to_string(base + 3) + " 0 R >>");
    objs.emplace_back(base + 2, testing::StreamBody("", "0 0 1000 1000 re f"));
    // After showing the next font, b leaves two q and a clip open on purpose, for the check at the
    // end.
    objs.emplace_back(
        base + 3,
        testing::StreamBody("", "0 0 100 100 re f BT /N 1 Tf (ab) Tj ET q q 0 0 1 1 re W n"));
  }
  PageFixture fx("<< /Font << /F 10 0 R >> >>", objs);
  Result r = fx.Run("q BT /F 10 Tf (b) Tj ET Q 0 0 1 1 re f");
  // Fonts 1 to 4 paint their small squares, fonts 2 to 4 their a; font 5 is four deep.
  int fills = 0;
  for (const display::Item& it : r.list.items) fills += it.kind == display::Kind::kFill;
  EXPECT_EQ(fills, 4 + 3 + 1);
  // Strings shown by glyph procedures are not recorded, so the page's own string is the only one.
  EXPECT_EQ(r.text.size(), 1u);
  // Unclosed q and clips inside procedures are cut back: the last fill is outside every clip.
  EXPECT_EQ(r.list.items.back().kind, display::Kind::kFill);
}

}  // namespace
}  // namespace tavry::pdfrender::interp
