// Colours from OKLCH (lightness, chroma, hue in degrees) to 8-bit sRGB, and the fixed document
// colours that rich text on a board names by token.
//
//   Rgb c = Solve(0.55, 0.16, 260);      // chroma lowered to what sRGB shows, then encoded
//   auto dc = DocColor("link");          // {28, 80, 167}, alpha 1
//
// Pure functions over tables built at start-up; safe from any thread.
#ifndef TAVRY_THEME_COLOUR_H_
#define TAVRY_THEME_COLOUR_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::theme {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The largest chroma in gamut at this lightness and hue, by 40 bisection steps in [0, 0.5].
double MaxChroma(double lightness, double hue);

// MaxChroma of each lightness at one hue, into `out` (of the same size).
void MaxChromas(std::span<const double> lightness, double hue, std::span<double> out);

// The colour in 8-bit sRGB; a positive chroma above MaxChroma is lowered to it first.
Rgb Solve(double lightness, double chroma, double hue);

// Solve for a caller that already knows MaxChroma(lightness, hue): the same colour, without
// working the bisection out again.
Rgb SolveWithin(double lightness, double chroma, double max_chroma, double hue);

// The largest factor, at most 1, by which every (lightness, chroma) pair can be scaled and stay
// within MaxChroma at this hue.
double ScaleFor(const std::vector<std::pair<double, double>>& colours, double hue);

struct DocColour {
  Rgb rgb;
  double alpha = 0;
};

// The colour of a document colour token (case-sensitive); nullopt for an unknown token.
std::optional<DocColour> DocColor(std::string_view token);

}  // namespace tavry::theme

#endif  // TAVRY_THEME_COLOUR_H_
