#include "theme/palette.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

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

template <size_t N>
double ScaleOf(const std::array<Tone, N>& tones, double hue) {
  std::vector<std::pair<double, double>> pairs;
  pairs.reserve(N);
  for (const Tone& t : tones) pairs.emplace_back(t.l, t.c);
  return ScaleFor(pairs, hue);
}

Rgb Scaled(const Tone& t, double scale, double hue) { return Solve(t.l, t.c * scale, hue); }

}  // namespace

std::string HexColour(const Rgb& c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

Rgb Background(bool dark, double hue) {
  const Tone& bg = PaletteOf(dark).bg;
  return Solve(bg.l, bg.c, hue);
}

Rgb Accent(bool dark, double hue) {
  const Palette& p = PaletteOf(dark);
  double scale = ScaleFor({{p.accent.l, p.accent.c}, {p.accent_mate.l, p.accent_mate.c}}, hue);
  return Scaled(p.accent, scale, hue);
}

double TitlebarScale(bool dark, double hue) { return ScaleOf(PaletteOf(dark).bar, hue); }

Titlebar TitlebarFor(bool dark, double hue) {
  const Palette& p = PaletteOf(dark);
  double s = TitlebarScale(dark, hue);
  return {Scaled(p.bar[0], s, hue),
          Scaled(p.bar[1], s, hue),
          Scaled(p.bar[2], s, hue),
          Scaled(p.bar[3], s, hue),
          Scaled(p.bar[4], s, hue),
          Scaled(p.bar[5], s, hue),
          p.border};
}

Vodadi VodadiFor(bool dark, double hue) {
  return {HexColour(Background(dark, hue)), HexColour(Accent(dark, hue)), dark,
          OverlayName(dark, hue)};
}

double IconScale(bool dark, double hue) { return ScaleOf(dark ? kDarkIcon : kLightIcon, hue); }

IconPalette IconFor(bool dark, bool grey, double hue) {
  const auto& t = dark ? kDarkIcon : kLightIcon;
  double s = grey ? 0 : IconScale(dark, hue);
  return {Scaled(t[0], s, hue), Scaled(t[1], s, hue), Scaled(t[2], s, hue), Scaled(t[3], s, hue),
          Scaled(t[4], s, hue), Scaled(t[5], s, hue), Scaled(t[6], s, hue), Scaled(t[3], s, hue)};
}

std::string OverlayName(bool dark, double hue) {
  // std::round rounds halves away from zero, as the overlay names were chosen.
  double tens = std::round(hue / 10) * 10;
  int n = static_cast<int>(std::fmod(tens, 360));
  if (n < 0) n += 360;
  return fmt::format("ThemeOverlay.Tavry.Hue{}.{}", n, dark ? "Dark" : "Light");
}

}  // namespace tavry::theme
