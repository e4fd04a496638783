// Every native colour of the application solved from one hue: the window background, the title
// bar, the accent and background handed to the page, and the application icon's palette.
//
//   Titlebar bar = TitlebarFor(/*dark=*/true, 260);   // edges, middle, text; idle variants
//   FrameColours v = FrameColoursFor(false, 260);           // {"#f8fbfe", "#2478ff", false, ...}
//
// Colours are designed as (lightness, chroma) tones in OKLCH; a set of tones is scaled down in
// chroma as a whole by the largest factor at which every member fits sRGB at the hue, so any hue
// gives colours of the same lightness and the same relative colourfulness.
//
// Pure functions of their arguments; safe from any thread. Any finite hue is accepted (degrees,
// taken modulo 360 by the trigonometry); a non-finite hue gives unspecified but valid bytes.
#ifndef TAVRY_THEME_PALETTE_H_
#define TAVRY_THEME_PALETTE_H_

#include <string>
#include <string_view>

#include "theme/colour.h"

namespace tavry::theme {

// A designed colour without a hue: OKLCH lightness and chroma.
struct Tone {
  double l = 0;
  double c = 0;
};

// The title-bar colours for one hue: the focused bar, the unfocused (idle) bar and the bottom
// border as a CSS colour text.
struct Titlebar {
  Rgb edge, middle, text;
  Rgb idle_edge, idle_middle, idle_text;
  std::string border;
};

// What the page is given to paint itself: colours as "#rrggbb" in lower case.
struct FrameColours {
  std::string bg;
  std::string accent;
  bool dark = false;
  std::string overlay;
};

// The eight colours of an icon face.
struct IconPalette {
  Rgb tile_from, tile_to, mark_top, mark_middle, mark_bottom, glow, shadow, swatch;
};

// "#" and six lower-case hexadecimal digits.
std::string HexColour(const Rgb& c);

// The window and page background of the palette: `bg` solved at the hue, clipped but not scaled.
Rgb Background(bool dark, double hue);

// The accent, scaled together with its mate so both fit.
Rgb Accent(bool dark, double hue);

// The chroma scale (at most 1) of the six title-bar tones at the hue.
double TitlebarScale(bool dark, double hue);
Titlebar TitlebarFor(bool dark, double hue);

FrameColours FrameColoursFor(bool dark, double hue);

// The chroma scale (at most 1) of the seven icon tones at the hue.
double IconScale(bool dark, double hue);
// `grey` gives every colour chroma 0: a grey of its lightness.
IconPalette IconFor(bool dark, bool grey, double hue);

// "ThemeOverlay.Tavry.Hue%d.Dark" or "...Light", the hue rounded to tens and wrapped into 0..359.
std::string OverlayName(bool dark, double hue);

}  // namespace tavry::theme

#endif  // TAVRY_THEME_PALETTE_H_
