/*
 * Turns shading parameters into colours: Evaluate runs the functions into a zeroed buffer, and
 * ToRGB passes the leading components to the colour space. Color takes one parameter, ColorAt a
 * point.
 */
#include <algorithm>
#include <cmath>

#include "pdfrender/shading/shading.h"

namespace tavry::pdfrender::shading {
namespace {

uint8_t Byte(double c) {
  // Truncates, so 0.5 gives 127; the limits below keep the cast within a byte's range.
  const float v = static_cast<float>(c) * 255.0f;
  if (!(v > 0)) return 0;  // NaN too
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

bool Shading::ValidFunctions(size_t count, int outputs) const {
  if (funcs_.size() != count) return false;
  return std::all_of(funcs_.begin(), funcs_.end(), [&](const function::FunctionPtr& f) {
    return f && f->Inputs() == 1 && f->Outputs() == outputs;
  });
}

void Shading::Evaluate(std::span<const float> in, std::span<float> buf) const {
  size_t at = 0;
  for (const function::FunctionPtr& f : funcs_) {
    if (!f) continue;
    const size_t k = static_cast<size_t>(f->Outputs());
    if (at + k > buf.size()) break;
    // Outputs are packed in function order, and the position advances only after a successful
    // call.
    if (f->Call(in, buf.subspan(at, k))) at += k;
  }
}

color::RGB Shading::ToRGB(std::span<const float> values) const {
  std::array<double, 64> c{};
  const size_t n = std::min(values.size(), size_t(space_->N()));
  for (size_t i = 0; i < n; ++i) c[i] = values[i];
  return space_->RGB(std::span<const double>(c.data(), size_t(space_->N())));
}

color::RGB Shading::Color(float t) const {
  std::array<float, 64> buf{};
  Evaluate(std::span<const float>(&t, 1), buf);
  return ToRGB(buf);
}

std::array<uint8_t, 3> Shading::ColorAt(float x, float y) const {
  std::array<float, 32> buf{};
  const float in[2] = {x, y};
  Evaluate(in, buf);
  color::RGB rgb = ToRGB(buf);
  return {Byte(rgb[0]), Byte(rgb[1]), Byte(rgb[2])};
}

bool Shading::Nested() const {
  const double x0 = coords_[0], y0 = coords_[1], r0 = coords_[2];
  const double x1 = coords_[3], y1 = coords_[4], r1 = coords_[5];
  if (r0 < 0 || r1 < 0 || (r0 == 0 && r1 == 0)) return false;
  // One circle lies inside the other when the centre distance plus the smaller radius does not
  // exceed the larger: 3 + 2 against 5 passes. The factor absorbs rounding for circles that touch.
  return std::hypot(x1 - x0, y1 - y0) + std::min(r0, r1) <= 1.000000001 * std::max(r0, r1);
}

}  // namespace tavry::pdfrender::shading
