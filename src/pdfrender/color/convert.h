// The fixed colour conversions to sRGB behind the device, calibrated and Lab spaces: CIE XYZ
// with the D65 matrix or with a document's own white point, Lab and CalRGB colours, and process
// CMYK through a sampled 9 x 9 x 9 x 9 table.
//
//   RGB white = XyzToSrgbWhite({0.9505, 1, 1.089}, {0.9505, 1, 1.089});   // {1, 1, 1}
//   RGB ink = CMYKToRGB(1, 0, 0, 0);                                       // {0, 174/255, 239/255}
//
// Every function is total: out-of-range and NaN inputs are clamped (NaN as 0) rather than
// rejected. All are pure and safe from any thread; the tables are built once on first use.
#ifndef TAVRY_PDFRENDER_COLOR_CONVERT_H_
#define TAVRY_PDFRENDER_COLOR_CONVERT_H_

#include <array>
#include <cstdint>
#include <optional>

namespace tavry::pdfrender::color {

// Red, green and blue in 0..1.
using RGB = std::array<double, 3>;
using RGB8 = std::array<uint8_t, 3>;

// A linear value in sRGB's encoding, through two small tables in place of the power function:
// a multiple of 1/255.
double EncodeSrgb(float linear);

// CIE XYZ to sRGB with the fixed D65 matrix.
RGB XyzToSrgb(double x, double y, double z);
// CIE XYZ to sRGB through primaries of sRGB's chromaticities whose white is `white`: that white
// becomes sRGB white, with no other adaptation.
RGB XyzToSrgbWhite(const std::array<double, 3>& xyz, const std::array<double, 3>& white);

// A CIE L*a*b* colour; the white point is fixed whatever a space declares.
RGB LabToRGB(double l, double a, double b);

struct CalRGBParams {
  std::array<float, 3> white{1, 1, 1};
  std::optional<std::array<float, 3>> gamma;
  std::optional<std::array<float, 9>> matrix;  // in PDF order
};
RGB CalRGBToRGB(const std::array<double, 3>& abc, const CalRGBParams& p);

// Process inks to sRGB.
RGB CMYKToRGB(double c, double m, double y, double k);
RGB8 CMYK8(uint8_t c, uint8_t m, uint8_t y, uint8_t k);

}  // namespace tavry::pdfrender::color

#endif  // TAVRY_PDFRENDER_COLOR_CONVERT_H_
