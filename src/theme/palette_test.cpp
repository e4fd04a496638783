#include "theme/palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavry::theme {
namespace {

TEST(PaletteTest, VodadiAtTheDefaultHue) {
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
    Vodadi v = VodadiFor(c.dark, 260);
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
  for (const Case& c : cases) EXPECT_EQ(OverlayName(false, c.hue), c.name) << c.hue;
  EXPECT_EQ(OverlayName(true, 355), "ThemeOverlay.Tavry.Hue0.Dark");
}

TEST(PaletteTest, SetsScaleAsOneAndNeverRaiseChroma) {
  for (bool dark : {false, true}) {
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

}  // namespace
}  // namespace tavry::theme
