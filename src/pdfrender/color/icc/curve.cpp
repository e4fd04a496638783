/*
 * Decodes tone curves from tag bytes, evaluates them, and converts between Lab and XYZ. ReadCurve
 * yields either a sampled table or a formula number with parameters, and EvalFloat picks its path
 * by whether the table is empty. Sampled curves go through Saturate16 and Lerp16, so their input
 * and output are confined to 16-bit steps of 0..1; formulas run in double and may leave that
 * range.
 */
#include "pdfrender/color/icc/curve.h"

#include <cmath>

#include "pdfrender/color/icc/profile.h"

namespace tavry::pdfrender::icc {
namespace {

constexpr double kTolerance = 1e-4;
constexpr int kMaxSampled = 32767;

// (a x + b)^g where the base is positive, else 0.
double PowerOf(double a, double b, double g, double x) {
  const double base = a * x + b;
  return base > 0 ? std::pow(base, g) : 0;
}

double Parametric(int typ, const std::array<double, 7>& p, double x) {
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
  switch (typ) {
    case 1:
      if (x >= 0) return std::pow(x, g);
      // A negative x has no real power for a general g, so it passes through only when g is 1:
      // -0.5 stays -0.5 there and gives 0 at g = 2.2.
      return std::fabs(g - 1) < kTolerance ? x : 0;
    case 2:
      if (std::fabs(a) < kTolerance) return 0;
      return x >= -b / a ? PowerOf(a, b, g, x) : 0;
    case 3: {
      if (std::fabs(a) < kTolerance) return 0;
      const double t = std::max(-b / a, 0.0);
      if (!(x >= t)) return c;
      return a * x + b > 0 ? std::pow(a * x + b, g) + c : 0;
    }
    case 4:
      return x >= d ? PowerOf(a, b, g, x) : c * x;
    case 5:
      if (x >= d) return a * x + b > 0 ? std::pow(a * x + b, g) + e : e;
      return c * x + f;
    case kInverseType4: {
      // t is the decoding curve's value at its break d, hence the break on this inverse's input
      // side. For the sRGB parameters it is about 0.00313: above it the power is undone, below it
      // x / c multiplies by 12.92.
      const double t = a * d + b >= 0 ? std::pow(a * d + b, g) : 0;
      if (x >= t) {
        return std::fabs(g) >= kTolerance && std::fabs(a) >= kTolerance
                   ? (std::pow(x, 1 / g) - b) / a
                   : 0;
      }
      return std::fabs(c) >= kTolerance ? x / c : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

uint16_t Saturate16(double v) {
  const double w = v * 65535 + 0.5;
  if (!(w > 0)) return 0;
  // Must come before the cast, since converting an out-of-range double to an integer is undefined.
  if (w >= 65535) return 65535;
  return static_cast<uint16_t>(w);  // truncation is the floor here, and cheaper
}

uint16_t Lerp16(uint16_t v, std::span<const uint16_t> table) {
  // At 65535 the cell computed below would be the last entry, and table[cell + 1] would read past
  // the end.
  if (v == 65535 || table.size() == 1) return table.back();
  uint32_t x = uint32_t{v} * static_cast<uint32_t>(table.size() - 1);
  // Rescales from 65535 to 65536 units per cell, so that a shift and a mask split cell from
  // fraction. With three entries, v = 16384 gives 32768, then 32769: cell 0, fraction 32769.
  x += (x + 32767) / 65535;
  const uint32_t cell = x >> 16, r = x & 65535;
  const int32_t y0 = table[cell], y1 = table[cell + 1];
  const int64_t step = (static_cast<int64_t>(y1 - y0) * r + 32768);
  // floor, not truncation, for a falling table
  const int64_t floor_div = step >= 0 ? step / 65536 : -((-step + 65535) / 65536);
  return static_cast<uint16_t>(y0 + floor_div);
}

float Curve::EvalFloat(float x) const {
  if (!table.empty()) return static_cast<float>(Lerp16(Saturate16(x), table) / 65535.0);
  constexpr auto kBound = static_cast<double>(1e22f);
  const double xd = x;
  // Written as a negated range test so that NaN fails it too.
  if (!(xd > -kBound && xd <= kBound)) return -1e22f;
  double v = Parametric(typ, params, xd);
  if (v == INFINITY) v = 1e22;
  if (v == -INFINITY) v = -1e22;
  return static_cast<float>(v);
}

std::pair<Curve, size_t> ReadCurve(std::string_view tag) {
  Curve c;
  if (tag.size() < 12) return {c, 0};
  const std::string_view sig = tag.substr(0, 4);
  if (sig == "curv") {
    const uint32_t n = U32(tag, 8);
    if (n == 0) {
      // No entries means identity: typ stays 1 and the exponent is 1.
      c.params[0] = 1;
      return {c, 12};
    }
    if (n == 1) {
      if (tag.size() < 14) return {c, 0};
      c.params[0] = static_cast<uint8_t>(tag[12]) + static_cast<uint8_t>(tag[13]) / 256.0;
      return {c, 14};
    }
    // The count is checked against the cap and the tag's size before the table is allocated.
    if (n > kMaxSampled || tag.size() < 12 + 2 * size_t{n}) return {c, 0};
    c.table.resize(n);
    for (uint32_t i = 0; i < n; ++i) c.table[i] = U16(tag, 12 + 2 * size_t{i});
    return {c, 12 + 2 * size_t{n}};
  }
  if (sig == "para") {
    constexpr int kParams[] = {1, 3, 4, 5, 7};
    const uint16_t type = U16(tag, 8);
    if (type > 4) return {c, 0};
    const auto n = static_cast<size_t>(kParams[type]);
    if (tag.size() < 12 + 4 * n) return {c, 0};
    // Parameters this type does not carry stay 0 from the initializer.
    c.typ = type + 1;
    for (size_t i = 0; i < n; ++i) c.params[i] = S15Fixed16(tag, 12 + 4 * i);
    return {c, 12 + 4 * n};
  }
  return {c, 0};
}

std::array<double, 3> Lab2Xyz(double l, double a, double b) {
  const double fy = (l + 16) / 116, fx = fy + 0.002 * a, fz = fy - 0.005 * b;
  const auto value = [](double f) {
    // The line meets the cube at f = 0.2069, where both give about 0.008856, the break Xyz2Lab
    // uses.
    return f <= 0.20689655172413793 ? (f - 0.13793103448275862) * 0.12841854934601665 : f * f * f;
  };
  return {0.9642 * value(fx), value(fy), 0.8249 * value(fz)};
}

std::array<double, 3> Xyz2Lab(double x, double y, double z) {
  const auto f = [](double t) {
    return t <= 0.008856451679035631 ? 7.787037037037037 * t + 0.13793103448275862
                                     : std::pow(t, 1.0 / 3);
  };
  const double fx = f(x / 0.9642), fy = f(y), fz = f(z / 0.8249);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

}  // namespace tavry::pdfrender::icc
