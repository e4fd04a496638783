/*
 * Checks the palette functions in two ways: against fixed strings and names at chosen hues, and
 * against rules that must hold on a sweep round the hue circle. The last test rebuilds the tone
 * lists here, takes one scale per list from ScaleFor, and compares the resulting colours with
 * Solve one by one. A tone changed in the palette therefore has to be changed in those lists as
 * well.
 */
#include "theme/palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace tavry::theme {
namespace {

TEST(PaletteTest, FrameColoursAtTheDefaultHue) {
  struct Case {
    bool dark;
    const char* bg;
    const char* accent;
    const char* overlay;
  } cases[] = {
      {true, "#191e28", "#3881fa", "ThemeOverlay.Tavry.Hue260.Dark"},
      {false, "#f8fbfe", "#2478ff", "ThemeOverlay.Tavry.Hue260.Light"},
  };
  for (const Case& c : cases) {
    FrameColours v = FrameColoursFor(c.dark, 260);
    EXPECT_EQ(v.bg, c.bg) << c.dark;
    EXPECT_EQ(v.accent, c.accent) << c.dark;
    EXPECT_EQ(v.dark, c.dark);
    EXPECT_EQ(v.overlay, c.overlay);
  }
}

TEST(PaletteTest, OverlayRoundsToTensAndWraps) {
  struct Case {
    double hue;
    const char* name;
  } cases[] = {
      {355, "ThemeOverlay.Tavry.Hue0.Light"},  {145, "ThemeOverlay.Tavry.Hue150.Light"},
      {5, "ThemeOverlay.Tavry.Hue10.Light"},   {4.9, "ThemeOverlay.Tavry.Hue0.Light"},
      {-4, "ThemeOverlay.Tavry.Hue0.Light"},   {-6, "ThemeOverlay.Tavry.Hue350.Light"},
      {725, "ThemeOverlay.Tavry.Hue10.Light"},
  };
  // The cases ask for the nearest ten with halves going up: 145 gives 150, 5 gives 10 and 4.9
  // gives 0. Wrapping is tested at both ends: 355 rounds to 360, which is Hue0, -6 counts as 354
  // and gives Hue350, and 725 counts as 5 and gives Hue10.
  for (const Case& c : cases) EXPECT_EQ(OverlayName(false, c.hue), c.name) << c.hue;
  EXPECT_EQ(OverlayName(true, 355), "ThemeOverlay.Tavry.Hue0.Dark");
}

TEST(PaletteTest, SetsScaleAsOneAndNeverRaiseChroma) {
  for (bool dark : {false, true}) {
    // 7.5 is exact in binary, so the sweep visits 48 hues without drift.
    for (double hue = 0; hue < 360; hue += 7.5) {
      double bar = TitlebarScale(dark, hue), icon = IconScale(dark, hue);
      EXPECT_GT(bar, 0);
      EXPECT_LE(bar, 1);
      EXPECT_GT(icon, 0);
      EXPECT_LE(icon, 1);
    }
  }
  // The dark title bar's middle tone is the one that leaves the gamut first at a yellow hue.
  EXPECT_LT(TitlebarScale(true, 100), 1);
  // Light's pale tones all fit at 260, so nothing is lowered there.
  EXPECT_EQ(TitlebarScale(false, 260), 1);
}

TEST(PaletteTest, GreyIconsAreGrey) {
  IconPalette p = IconFor(true, true, 30);
  for (const Rgb& c : {p.tile_from, p.tile_to, p.mark_top, p.mark_middle, p.mark_bottom, p.glow,
                       p.shadow, p.swatch}) {
    // Neighbouring channels may differ by one step, so 120, 121, 120 still passes as grey.
    EXPECT_LE(std::abs(c.r - c.g), 1);
    EXPECT_LE(std::abs(c.g - c.b), 1);
  }
  IconPalette coloured = IconFor(true, false, 30);
  EXPECT_EQ(coloured.swatch, coloured.mark_middle);
  EXPECT_NE(coloured.mark_middle, p.mark_middle);
}

TEST(PaletteTest, TitlebarCarriesTheBorderAndDiffersByFocus) {
  Titlebar dark = TitlebarFor(true, 260), light = TitlebarFor(false, 260);
  EXPECT_EQ(dark.border, "rgba(255,255,255,0.08)");
  EXPECT_EQ(light.border, "rgba(0,0,0,0.10)");
  EXPECT_NE(dark.middle, dark.idle_middle);
  // The text stands out from the bar in both palettes.
  EXPECT_GT(dark.text.r, dark.middle.r);
  EXPECT_LT(light.text.r, light.middle.r);
}

// Every colour is the tone solved with its chroma times the set's scale, as the solver alone
// gives it: the sets' shared bisections must not change a byte.
TEST(PaletteTest, SetsMatchTheSolverToneByTone) {
  auto ref = [](double l, double c, double s, double hue) { return Solve(l, c * s, hue); };
  struct Bar {
    double l, c;
  };
  // The order matters: indexes 0 to 5 are compared below with edge, middle and text, then with the
  // same three of the idle bar.
  const Bar dark[] = {{0.253, 0.048}, {0.46, 0.132},  {0.945, 0.019},
                      {0.228, 0.035}, {0.326, 0.063}, {0.72, 0.043}};
  // All seven tones are listed though two are compared, because the scale comes from the whole
  // set: leaving one out could change it for the others.
  const Bar light_icon[] = {{0.96, 0.012}, {0.86, 0.03}, {0.62, 0.14}, {0.45, 0.15},
                            {0.3, 0.11},   {0.78, 0.08}, {0.7, 0.04}};
  for (double hue = 0; hue < 360; hue += 0.7) {
    std::vector<std::pair<double, double>> set;
    for (const Bar& b : dark) set.emplace_back(b.l, b.c);
    double s = ScaleFor(set, hue);
    // The doubles must be exactly equal. ASSERT ends the test at the first hue that differs, since
    // s feeds the comparisons that follow.
    ASSERT_EQ(TitlebarScale(true, hue), s) << hue;
    Titlebar t = TitlebarFor(true, hue);
    EXPECT_EQ(t.edge, ref(dark[0].l, dark[0].c, s, hue)) << hue;
    EXPECT_EQ(t.middle, ref(dark[1].l, dark[1].c, s, hue)) << hue;
    EXPECT_EQ(t.text, ref(dark[2].l, dark[2].c, s, hue)) << hue;
    EXPECT_EQ(t.idle_edge, ref(dark[3].l, dark[3].c, s, hue)) << hue;
    EXPECT_EQ(t.idle_middle, ref(dark[4].l, dark[4].c, s, hue)) << hue;
    EXPECT_EQ(t.idle_text, ref(dark[5].l, dark[5].c, s, hue)) << hue;

    set.clear();
    for (const Bar& b : light_icon) set.emplace_back(b.l, b.c);
    s = ScaleFor(set, hue);
    IconPalette icon = IconFor(false, false, hue);
    EXPECT_EQ(icon.mark_top, ref(0.62, 0.14, s, hue)) << hue;
    EXPECT_EQ(icon.shadow, ref(0.7, 0.04, s, hue)) << hue;
    // The accent takes its scale from a set of two tones, of which the first is compared here.
    double accent_scale = ScaleFor({{0.624, 0.195}, {0.685, 0.166}}, hue);
    EXPECT_EQ(Accent(true, hue), ref(0.624, 0.195, accent_scale, hue)) << hue;
  }
}

}  // namespace
}  // namespace tavry::theme
