// The table is generated rather than stored: measured values are given for the sixteen corners
// of the ink cube, for the ramps of each single ink and for the ramp of equal cyan, magenta and
// yellow. Between them the table blends the corners multilinearly and adds each ramp's bend
// where its ink dominates, so every measured node comes back exactly and the rest varies
// smoothly.
#include "pdfrender/color/cmyk_table.h"

#include <algorithm>
#include <cmath>

namespace tavry::pdfrender::color {
namespace {

using Node = std::array<double, 3>;
using Ramp = std::array<Node, kCMYKNodes>;

// Corner (c, m, y, k), each 0 or 1, at index c * 8 + m * 4 + y * 2 + k.
constexpr std::array<Node, 16> kCorners = {{
    {255, 255, 255},
    {34, 30, 31},
    {255, 241, 0},
    {24, 25, 0},  // c0 m0
    {237, 0, 140},
    {20, 0, 0},
    {238, 28, 35},
    {22, 0, 0},  // c0 m1
    {0, 174, 239},
    {0, 3, 35},
    {0, 165, 79},
    {0, 3, 0},  // c1 m0
    {46, 48, 146},
    {0, 0, 0},
    {54, 53, 57},
    {0, 0, 0},  // c1 m1
}};

// Each single ink alone, in the order cyan, magenta, yellow, black.
constexpr std::array<Ramp, 4> kInkRamps = {{
    {{{255, 255, 255},
      {219, 242, 252},
      {185, 229, 250},
      {149, 218, 248},
      {107, 207, 246},
      {53, 198, 244},
      {0, 189, 242},
      {0, 181, 240},
      {0, 174, 239}}},
    {{{255, 255, 255},
      {252, 228, 238},
      {249, 204, 223},
      {246, 178, 209},
      {244, 153, 194},
      {242, 130, 179},
      {241, 102, 167},
      {237, 69, 153},
      {237, 0, 140}}},
    {{{255, 255, 255},
      {255, 253, 229},
      {255, 251, 204},
      {255, 249, 179},
      {255, 247, 154},
      {255, 246, 128},
      {255, 244, 96},
      {255, 243, 51},
      {255, 241, 0}}},
    {{{255, 255, 255},
      {225, 226, 228},
      {199, 200, 202},
      {173, 174, 178},
      {147, 149, 152},
      {123, 125, 128},
      {99, 99, 102},
      {69, 70, 71},
      {34, 30, 31}}},
}};

// Equal cyan, magenta and yellow without black.
constexpr Ramp kGreyRamp = {{{255, 255, 255},
                             {221, 214, 211},
                             {192, 182, 179},
                             {166, 153, 150},
                             {142, 128, 124},
                             {121, 107, 104},
                             {100, 87, 85},
                             {76, 69, 68},
                             {54, 53, 57}}};

constexpr double kLast = kCMYKNodes - 1;

Node Corners(const std::array<double, 4>& t) {
  Node out{};
  for (int corner = 0; corner < 16; ++corner) {
    double w = 1;
    for (int d = 0; d < 4; ++d) w *= (corner >> (3 - d) & 1) ? t[d] : 1 - t[d];
    for (size_t ch = 0; ch < 3; ++ch) out[ch] += w * kCorners[corner][ch];
  }
  return out;
}

// What a ramp bends away from the straight line between its ends, at node i.
double Bend(const Ramp& r, int i, size_t ch) {
  const double t = i / kLast;
  return r[i][ch] - ((1 - t) * r[0][ch] + t * r[kCMYKNodes - 1][ch]);
}

// The corners and ink ramps alone, at node indices `n`.
Node WithInkRamps(const std::array<int, 4>& n) {
  std::array<double, 4> t;
  for (int d = 0; d < 4; ++d) t[d] = n[d] / kLast;
  Node v = Corners(t);
  for (int d = 0; d < 4; ++d) {
    double others = 1;  // 1 where ink d is alone, fading as the other inks come in
    for (int e = 0; e < 4; ++e) others *= e == d ? 1 : 1 - t[e];
    for (size_t ch = 0; ch < 3; ++ch) v[ch] += Bend(kInkRamps[d], n[d], ch) * others;
  }
  return v;
}

CMYKTable Build() {
  CMYKTable table;
  for (int c = 0; c < kCMYKNodes; ++c) {
    for (int m = 0; m < kCMYKNodes; ++m) {
      for (int y = 0; y < kCMYKNodes; ++y) {
        for (int k = 0; k < kCMYKNodes; ++k) {
          Node v = WithInkRamps({c, m, y, k});
          // The grey ramp's remaining bend, weighted by how nearly equal the three inks are
          // (1 on the diagonal, 0 wherever one of them is absent) and faded by black.
          const int lo = std::min({c, m, y}), hi = std::max({c, m, y});
          if (lo > 0) {
            const double mean = (c + m + y) / 3.0;
            const int below = static_cast<int>(mean);
            const double frac = mean - below, equal = static_cast<double>(lo) / hi;
            const double fade = 1 - k / kLast;
            for (size_t ch = 0; ch < 3; ++ch) {
              const auto rest = [&](int i) {
                return kGreyRamp[i][ch] - WithInkRamps({i, i, i, 0})[ch];
              };
              const double r = below + 1 < kCMYKNodes
                                   ? (1 - frac) * rest(below) + frac * rest(below + 1)
                                   : rest(below);
              v[ch] += r * equal * fade;
            }
          }
          auto& node = table[((c * kCMYKNodes + m) * kCMYKNodes + y) * kCMYKNodes + k];
          for (size_t ch = 0; ch < 3; ++ch) {
            node[ch] = static_cast<uint8_t>(std::clamp(std::lround(v[ch]), 0L, 255L));
          }
        }
      }
    }
  }
  return table;
}

}  // namespace

const CMYKTable& ProcessInks() {
  static const CMYKTable table = Build();
  return table;
}

}  // namespace tavry::pdfrender::color
