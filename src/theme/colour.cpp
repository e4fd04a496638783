/*
 * Turns lightness, chroma and hue into 8-bit sRGB, lowering only the chroma when a colour does not
 * fit. The limit comes from MaxChromas, which bisects on ToLinear followed by InGamut; MaxChroma,
 * ScaleFor and Solve build on it. DocColor looks a token up in a fixed table and sends it through
 * Solve.
 */
#include "theme/colour.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

namespace tavry::theme {
namespace {

struct Linear {
  double r, g, b;
};

// The hue's direction in the OKLab plane, worked out once for every chroma tried at that hue.
struct HueDirection {
  double cos, sin;
  explicit HueDirection(double hue) {
    double rad = hue * std::numbers::pi / 180;
    cos = std::cos(rad);
    sin = std::sin(rad);
  }
};

// OKLCH to linear sRGB through OKLab, by the published OKLab matrices.
Linear ToLinear(double l, double c, const HueDirection& h) {
  // With chroma 0 both are 0, so l_, m_ and s_ all equal l and the result is a grey whatever the
  // hue.
  double a = c * h.cos, b = c * h.sin;
  double l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  double m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  double s_ = l - 0.0894841775 * a - 1.2914855480 * b;
  double L = l_ * l_ * l_, M = m_ * m_ * m_, S = s_ * s_ * s_;
  return {4.0767416621 * L - 3.3077115913 * M + 0.2309699292 * S,
          -1.2684380046 * L + 2.6097574011 * M - 0.3413193965 * S,
          -0.0041960863 * L - 0.7034186147 * M + 1.7076147010 * S};
}

bool InGamut(const Linear& c) {
  // Without short cuts, so that bisections run in step compile to straight-line code.
  auto in = [](double v) { return (v >= -0.0001) & (v <= 1.0001); };
  return in(c.r) & in(c.g) & in(c.b);
}

// Applies the sRGB transfer curve and rounds to a byte: 0.5 becomes about 0.7354, times 255 is
// 187.5 and a little more, so 188.
uint8_t Encode(double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 255;
  double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::round(v * 255));
}

struct Entry {
  // An `h` of -1 is a marker that DocColor replaces with kFixedHue.
  double l, c, h, alpha;
};

const std::map<std::string, Entry, std::less<>>& Table() {
  // Made on first use and never freed, so lookups stay valid during static destruction.
  // std::less<> lets find take a string_view without building a string.
  static const auto* table = new std::map<std::string, Entry, std::less<>>{
      {"link", {0.45, 0.15, -1, 1}},      {"dim", {0.46, 0.038, -1, 1}},
      {"faint", {0.62, 0.032, -1, 1}},    {"comment", {0.55, 0.02, 265, 1}},
      {"keyword", {0.46, 0.16, 305, 1}},  {"string", {0.43, 0.12, 145, 1}},
      {"number", {0.48, 0.12, 60, 1}},    {"fn", {0.46, 0.14, 250, 1}},
      {"type", {0.45, 0.1, 85, 1}},       {"property", {0.44, 0.09, 200, 1}},
      {"var", {0.48, 0.15, 25, 1}},       {"op", {0.52, 0.02, 265, 1}},
      {"elev2", {0.935, 0.012, -1, 1}},   {"codebg", {0.955, 0.01, -1, 1}},
      {"border", {0, 0, -1, 0.1}},        {"borderStrong", {0, 0, -1, 0.16}},
      {"line", {0.55, 0.16, -1, 0.55}},   {"accent", {0.55, 0.16, -1, 1}},
      {"onAccent", {0.99, 0.004, -1, 1}},
  };
  return *table;
}

constexpr double kFixedHue = 260;

// The factor by which the accent colours of the light palette fit the gamut.
double AccentChromaFactor() {
  // The same tones as `accent` and `accent_mate` of kLight in palette.cpp; a change to one needs
  // the other to follow.
  static const double factor = ScaleFor({{0.603, 0.216}, {0.513, 0.18}}, kFixedHue);
  return factor;
}

}  // namespace

double MaxChroma(double lightness, double hue) {
  double max = 0;
  MaxChromas(std::span(&lightness, 1), hue, std::span(&max, 1));
  return max;
}

void MaxChromas(std::span<const double> lightness, double hue, std::span<double> out) {
  HueDirection h(hue);
  // Several bisections in step, each round's colours independent of one another.
  constexpr size_t kBatch = 8;
  for (size_t start = 0; start < lightness.size(); start += kBatch) {
    size_t n = std::min(kBatch, lightness.size() - start);
    double lo[kBatch] = {}, hi[kBatch];
    std::fill(hi, hi + kBatch, 0.5);
    // Forty halvings narrow the bracket from 0.5 to about 4.5e-13. `lo` moves only to a chroma
    // that passed InGamut, so the answer errs inward, and it stays 0 if none passes.
    for (int round = 0; round < 40; ++round) {
      for (size_t i = 0; i < n; ++i) {
        double mid = (lo[i] + hi[i]) / 2;
        bool in = InGamut(ToLinear(lightness[start + i], mid, h));
        lo[i] = in ? mid : lo[i];
        hi[i] = in ? hi[i] : mid;
      }
    }
    std::copy(lo, lo + n, out.begin() + static_cast<std::ptrdiff_t>(start));
  }
}

Rgb Solve(double lightness, double chroma, double hue) {
  // A chroma of 0 or less skips the bisection, as SolveWithin ignores the limit for it.
  return SolveWithin(lightness, chroma, chroma > 0 ? MaxChroma(lightness, hue) : chroma, hue);
}

Rgb SolveWithin(double lightness, double chroma, double max_chroma, double hue) {
  if (chroma > 0) chroma = std::min(chroma, max_chroma);
  Linear c = ToLinear(lightness, chroma, HueDirection(hue));
  return {Encode(c.r), Encode(c.g), Encode(c.b)};
}

double ScaleFor(const std::vector<std::pair<double, double>>& colours, double hue) {
  double factor = 1;
  for (auto [l, c] : colours) {
    // A tone without chroma puts no limit on the scale, and dividing by it must be avoided.
    if (c != 0) factor = std::min(factor, MaxChroma(l, hue) / c);
  }
  return factor;
}

std::optional<DocColour> DocColor(std::string_view token) {
  auto it = Table().find(token);
  if (it == Table().end()) return std::nullopt;
  const Entry& e = it->second;
  double hue = e.h == -1 ? kFixedHue : e.h;
  double chroma = e.c;
  // These three tokens shrink with the accent pair; Solve still clips each one afterwards.
  if (token == "link" || token == "line" || token == "accent") chroma *= AccentChromaFactor();
  return DocColour{Solve(e.l, chroma, hue), e.alpha};
}

}  // namespace tavry::theme
