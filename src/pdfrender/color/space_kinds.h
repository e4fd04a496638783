// The implementations of Space, made by the parser.
#ifndef TAVRY_PDFRENDER_COLOR_SPACE_KINDS_H_
#define TAVRY_PDFRENDER_COLOR_SPACE_KINDS_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pdfrender/color/space.h"
#include "pdfrender/function/function.h"

namespace tavry::pdfrender::color {

// n = 1 gray, 3 RGB, 4 CMYK; a non-empty `why` marks an approximation.
SpacePtr MakeDevice(int n, std::string why = "");
SpacePtr MakeCalRGB(CalRGBParams p);
SpacePtr MakeLab(std::array<float, 4> range);
SpacePtr MakeICC(icc::TransformPtr t);
// REQUIRES: 0 <= hival <= 255.
SpacePtr MakeIndexed(SpacePtr base, int hival, std::string lookup);
// `alt` null for the None separation; `tint` may be null.
SpacePtr MakeSeparation(SpacePtr alt, function::FunctionPtr tint,
                        std::shared_ptr<TintBudget> budget);
// REQUIRES: 1 <= components <= 32; alt and tint not null.
SpacePtr MakeDeviceN(int components, SpacePtr alt, function::FunctionPtr tint,
                     std::shared_ptr<TintBudget> budget);

// 0..1, NaN as 0.
double Clamp01(double v);

}  // namespace tavry::pdfrender::color

#endif  // TAVRY_PDFRENDER_COLOR_SPACE_KINDS_H_
