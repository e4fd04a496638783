#include "theme/palette.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tavry::theme {
namespace {

struct Palette {
  Tone bg, accent, accent_mate;
  std::array<Tone, 6> bar;  // edge, middle, text, idle edge, idle middle, idle text
  const char* border;
};

constexpr Palette kDark = {{0.235, 0.02},
                           {0.624, 0.195},
                           {0.685, 0.166},
                           {{{0.253, 0.048},
                             {0.46, 0.132},
                             {0.945, 0.019},
                             {0.228, 0.035},
                             {0.326, 0.063},
                             {0.72, 0.043}}},
                           "rgba(255,255,255,0.08)"};
constexpr Palette kLight = {
    {0.986, 0.005},
    {0.603, 0.216},
    {0.513, 0.18},
    {{{0.92, 0.012}, {0.78, 0.055}, {0.232, 0.035}, {0.945, 0.008}, {0.87, 0.03}, {0.54, 0.038}}},
    "rgba(0,0,0,0.10)"};

constexpr std::array<Tone, 7> kDarkIcon = {{{0.424, 0.108},
                                            {0.244, 0.073},
                                            {0.949, 0.037},
                                            {0.668, 0.128},
                                            {0.396, 0.131},
                                            {0.732, 0.106},
                                            {0.2, 0.06}}};
constexpr std::array<Tone, 7> kLightIcon = {{{0.96, 0.012},
                                             {0.86, 0.03},
                                             {0.62, 0.14},
                                             {0.45, 0.15},
                                             {0.3, 0.11},
                                             {0.78, 0.08},
                                             {0.7, 0.04}}};

const Palette& PaletteOf(bool dark) { return dark ? kDark : kLight; }

// A set of tones at one hue: each tone's largest chroma in gamut, found once, gives both the
// set's scale and every member's clipping.
template <size_t N>
struct Fitted {
  const std::array<Tone, N>& tones;
  double hue;
  std::array<double, N> max{};
  double scale = 1;

  Fitted(const std::array<Tone, N>& t, double h) : tones(t), hue(h) {
    std::array<double, N> lightness;
    for (size_t i = 0; i < N; ++i) lightness[i] = tones[i].l;
    MaxChromas(lightness, hue, max);
    for (size_t i = 0; i < N; ++i) {
      if (tones[i].c != 0) scale = std::min(scale, max[i] / tones[i].c);
    }
  }
  // The tone with its chroma times `s`, clipped as Solve clips it.
  Rgb Colour(size_t i, double s) const {
    return SolveWithin(tones[i].l, tones[i].c * s, max[i], hue);
  }
};

}  // namespace

std::string HexColour(const Rgb& c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

Rgb Background(bool dark, double hue) {
  const Tone& bg = PaletteOf(dark).bg;
  return Solve(bg.l, bg.c, hue);
}

Rgb Accent(bool dark, double hue) {
  const Palette& p = PaletteOf(dark);
  std::array<Tone, 2> pair = {p.accent, p.accent_mate};
  Fitted f(pair, hue);
  return f.Colour(0, f.scale);
}

double TitlebarScale(bool dark, double hue) { return Fitted(PaletteOf(dark).bar, hue).scale; }

Titlebar TitlebarFor(bool dark, double hue) {
  // A sheet is rebuilt for the same few hues again and again (the theme's and the open vaults'),
  // so each thread keeps its last answers; the six bisections take a few microseconds.
  struct Memo {
    bool dark;
    double hue;
    Titlebar bar;
  };
  constexpr size_t kKept = 8;
  thread_local std::array<std::optional<Memo>, kKept> memo;
  thread_local size_t next = 0;
  for (const auto& m : memo) {
    if (m && m->dark == dark && m->hue == hue) return m->bar;
  }
  const Palette& p = PaletteOf(dark);
  Fitted f(p.bar, hue);
  double s = f.scale;
  Titlebar bar{f.Colour(0, s), f.Colour(1, s), f.Colour(2, s), f.Colour(3, s),
               f.Colour(4, s), f.Colour(5, s), p.border};
  memo[next] = Memo{dark, hue, bar};
  next = (next + 1) % kKept;
  return bar;
}

FrameColours FrameColoursFor(bool dark, double hue) {
  return {HexColour(Background(dark, hue)), HexColour(Accent(dark, hue)), dark,
          OverlayName(dark, hue)};
}

double IconScale(bool dark, double hue) { return Fitted(dark ? kDarkIcon : kLightIcon, hue).scale; }

IconPalette IconFor(bool dark, bool grey, double hue) {
  Fitted f(dark ? kDarkIcon : kLightIcon, hue);
  double s = grey ? 0 : f.scale;
  return {f.Colour(0, s), f.Colour(1, s), f.Colour(2, s), f.Colour(3, s),
          f.Colour(4, s), f.Colour(5, s), f.Colour(6, s), f.Colour(3, s)};
}

std::string OverlayName(bool dark, double hue) {
  // std::round rounds halves away from zero, as the overlay names were chosen.
  double tens = std::round(hue / 10) * 10;
  int n = static_cast<int>(std::fmod(tens, 360));
  if (n < 0) n += 360;
  return fmt::format("ThemeOverlay.Tavry.Hue{}.{}", n, dark ? "Dark" : "Light");
}

}  // namespace tavry::theme
