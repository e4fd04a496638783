/*
 * Checks the CMYK table against literal measured values, then the CMYK, sRGB and CIE conversions
 * against known points. Equality is exact where a table entry or byte must come back unchanged,
 * and a tolerance is used where floating-point arithmetic or table steps come in between. The
 * tests keep no state of their own, so they can run in any order.
 */
#include "pdfrender/color/convert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pdfrender/color/cmyk_table.h"
#include "pdfrender/color/matrix3.h"

namespace tavry::pdfrender::color {
namespace {

// Spells out the table's index formula, black varying fastest, so that a change of layout shows up
// here: Node(2, 0, 0, 0) reads entry 2 * 729 = 1458.
std::array<uint8_t, 3> Node(int c, int m, int y, int k) {
  return ProcessInks()[((c * 9 + m) * 9 + y) * 9 + k];
}

// The expected values are literals rather than the generator's own data, so a changed measurement
// or blend fails here.
TEST(CMYKTableTest, ReproducesEveryMeasuredNode) {
  struct Row {
    int c, m, y, k;
    std::array<uint8_t, 3> rgb;
  } rows[] = {
      {0, 0, 0, 0, {255, 255, 255}}, {8, 0, 0, 0, {0, 174, 239}}, {0, 8, 0, 0, {237, 0, 140}},
      {0, 0, 8, 0, {255, 241, 0}},   {0, 0, 0, 8, {34, 30, 31}},  {8, 8, 0, 0, {46, 48, 146}},
      {8, 0, 8, 0, {0, 165, 79}},    {0, 8, 8, 0, {238, 28, 35}}, {8, 8, 8, 0, {54, 53, 57}},
      {8, 0, 0, 8, {0, 3, 35}},      {0, 8, 0, 8, {20, 0, 0}},    {0, 0, 8, 8, {24, 25, 0}},
      {8, 8, 0, 8, {0, 0, 0}},       {8, 0, 8, 8, {0, 3, 0}},     {0, 8, 8, 8, {22, 0, 0}},
      {8, 8, 8, 8, {0, 0, 0}},
  };
  // At indices 0 and 8 the multilinear weights pick a single corner and every ramp's bend is zero,
  // so these rows test the corners alone.
  for (const Row& r : rows) EXPECT_EQ(Node(r.c, r.m, r.y, r.k), r.rgb) << r.c << r.m << r.y << r.k;
  using Ramp = std::array<std::array<uint8_t, 3>, 9>;
  const Ramp black = {{{255, 255, 255},
                       {225, 226, 228},
                       {199, 200, 202},
                       {173, 174, 178},
                       {147, 149, 152},
                       {123, 125, 128},
                       {99, 99, 102},
                       {69, 70, 71},
                       {34, 30, 31}}};
  const Ramp cyan = {{{255, 255, 255},
                      {219, 242, 252},
                      {185, 229, 250},
                      {149, 218, 248},
                      {107, 207, 246},
                      {53, 198, 244},
                      {0, 189, 242},
                      {0, 181, 240},
                      {0, 174, 239}}};
  const Ramp magenta = {{{255, 255, 255},
                         {252, 228, 238},
                         {249, 204, 223},
                         {246, 178, 209},
                         {244, 153, 194},
                         {242, 130, 179},
                         {241, 102, 167},
                         {237, 69, 153},
                         {237, 0, 140}}};
  const Ramp yellow = {{{255, 255, 255},
                        {255, 253, 229},
                        {255, 251, 204},
                        {255, 249, 179},
                        {255, 247, 154},
                        {255, 246, 128},
                        {255, 244, 96},
                        {255, 243, 51},
                        {255, 241, 0}}};
  const Ramp grey = {{{255, 255, 255},
                      {221, 214, 211},
                      {192, 182, 179},
                      {166, 153, 150},
                      {142, 128, 124},
                      {121, 107, 104},
                      {100, 87, 85},
                      {76, 69, 68},
                      {54, 53, 57}}};
  // Inner nodes depend on the bends: a straight line from 255 to 34 would give black a red of
  // 144.5 at i = 4, not the measured 147.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(Node(0, 0, 0, i), black[i]) << i;
    EXPECT_EQ(Node(i, 0, 0, 0), cyan[i]) << i;
    EXPECT_EQ(Node(0, i, 0, 0), magenta[i]) << i;
    EXPECT_EQ(Node(0, 0, i, 0), yellow[i]) << i;
    // From i = 1 up, equal inks without black give the grey correction its full weight, which
    // brings the blend onto the measured grey.
    EXPECT_EQ(Node(i, i, i, 0), grey[i]) << i;
  }
}

TEST(ConvertTest, CMYK) {
  const auto bytes = [](const RGB& v) {
    return std::array<long, 3>{std::lround(v[0] * 255), std::lround(v[1] * 255),
                               std::lround(v[2] * 255)};
  };
  // Full black gives {35, 31, 32}, not node 8's {34, 30, 31}: byte 255 is 1 short of the 256 that
  // node 8 stands for, so 1/32 of node 7 is mixed in. NaN counts as 0, while -3 and 7 clamp to 0
  // and 1.
  struct Case {
    double c, m, y, k;
    std::array<long, 3> rgb;
  } cases[] = {
      {0, 0, 0, 0, {255, 255, 255}},         {1, 1, 1, 1, {0, 0, 0}},
      {1, 0, 0, 0, {0, 174, 239}},           {0, 0, 0, 1, {35, 31, 32}},
      {NAN, NAN, NAN, NAN, {255, 255, 255}}, {-3, 0, 0, 7, {35, 31, 32}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(CMYKToRGB(c.c, c.m, c.y, c.k)), c.rgb) << c.c;
  // On a node an ink takes the node above as its other and weighs 0: the node itself.
  EXPECT_EQ(CMYK8(64, 0, 0, 0), Node(2, 0, 0, 0));
  // 128 / 32 is exactly 4, so the black axis gets the same check as cyan.
  EXPECT_EQ(CMYK8(0, 0, 0, 128), Node(0, 0, 0, 4));
  // Between nodes the value lies between its neighbours.
  const RGB8 mid = CMYK8(48, 0, 0, 0);
  // 48 is halfway from node 1 to node 2: red comes out as 202, between 219 and 185. The bounds go
  // through min and max because a channel can fall as ink is added.
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_GE(mid[ch], std::min(Node(1, 0, 0, 0)[ch], Node(2, 0, 0, 0)[ch]));
    EXPECT_LE(mid[ch], std::max(Node(1, 0, 0, 0)[ch], Node(2, 0, 0, 0)[ch]));
  }
}

TEST(ConvertTest, SrgbEncoding) {
  // The exact curve, computed with the power function, as the reference for the table lookups.
  const auto srgb = [](double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  };
  EXPECT_EQ(EncodeSrgb(0), 0);
  EXPECT_EQ(EncodeSrgb(1), 1);
  EXPECT_EQ(EncodeSrgb(NAN), 0);
  EXPECT_EQ(EncodeSrgb(-1), 0);
  EXPECT_EQ(EncodeSrgb(7), 1);
  // 0.1877 is the first value read from the coarse table: entry 48 (x 1023 = 192).
  EXPECT_DOUBLE_EQ(EncodeSrgb(0.1877f),
                   static_cast<float>(std::lround(255 * srgb(48 / 255.0))) / 255.0f);
  // 0.187 x 1023 = 191.3 still reads the fine table, at entry 191, so this and the check above pin
  // both sides of the switch.
  EXPECT_DOUBLE_EQ(EncodeSrgb(0.187f),
                   static_cast<float>(std::lround(255 * srgb(191 / 1023.0))) / 255.0f);
  // Rounding to a table entry and then to a multiple of 1/255 both add error, so one and a half
  // 8-bit steps are allowed.
  for (float x = 0; x <= 1; x += 0.01f) EXPECT_NEAR(EncodeSrgb(x), srgb(x), 1.5 / 255) << x;
}

TEST(ConvertTest, CieSpaces) {
  const auto expect_rgb = [](const RGB& got, const RGB& want, const char* what) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " " << i;
  };
  expect_rgb(LabToRGB(100, 0, 0), {1, 1, 1}, "Lab white");
  expect_rgb(LabToRGB(0, 0, 0), {0, 0, 0}, "Lab black");
  expect_rgb(LabToRGB(250, 0, 0), {1, 1, 1}, "Lab above 100");
  expect_rgb(XyzToSrgb(0.9505, 1, 1.089), {1, 1, 1}, "D65");
  // With neither gamma nor matrix the components are taken as XYZ, so passing the white itself
  // must give sRGB white whichever white is declared.
  for (const std::array<double, 3>& white :
       {std::array<double, 3>{0.9505, 1, 1.089}, {0.9642, 1, 0.8249}, {1, 1, 1}}) {
    CalRGBParams p;
    p.white = {static_cast<float>(white[0]), static_cast<float>(white[1]),
               static_cast<float>(white[2])};
    expect_rgb(CalRGBToRGB(white, p), {1, 1, 1}, "CalRGB white");
    expect_rgb(CalRGBToRGB({0, 0, 0}, p), {0, 0, 0}, "CalRGB black");
  }
  // Any gamma leaves 1 at 1, and the diagonal matrix then turns {1, 1, 1} into exactly the
  // declared white.
  CalRGBParams gamma{{0.9505f, 1, 1.089f},
                     std::array<float, 3>{2, 2, 2},
                     std::array<float, 9>{0.9505f, 0, 0, 0, 1, 0, 0, 0, 1.089f}};
  expect_rgb(CalRGBToRGB({1, 1, 1}, gamma), {1, 1, 1}, "CalRGB gamma and matrix");
  // A singular matrix makes every colour black.
  const M3 singular{{1, 2, 3, 2, 4, 6, 0, 0, 1}};
  // The second row is twice the first, so the determinant is 0 and the inverse comes back as all
  // zeros.
  EXPECT_EQ(singular.Inverse().m, (std::array<float, 9>{}));
  // An all-zero white must end in black too, not in NaN, which would fail the comparison.
  expect_rgb(XyzToSrgbWhite({0.5, 0.5, 0.5}, {0, 0, 0}), {0, 0, 0}, "no white");
}

}  // namespace
}  // namespace tavry::pdfrender::color
