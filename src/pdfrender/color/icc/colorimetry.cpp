#include "pdfrender/color/icc/colorimetry.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tavry::pdfrender::icc {
namespace {

constexpr Vec3 kD65 = {0.9504559270516717, 1, 1.0890577507598784};
constexpr Mat3 kBradford{
    {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296}};

// The sRGB decoding curve's parameters g, a, b, c, d.
constexpr std::array<double, 7> kSrgbParams = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};

Mat3 Diagonal(const Vec3& d) { return Mat3{{d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}}; }

Stage CurvesStage(const Curve& c) {
  Stage s;
  s.kind = StageKind::kCurves;
  s.in = s.out = 3;
  s.curves.assign(3, c);
  return s;
}

}  // namespace

Mat3 Mat3::Inverse() const {
  const auto& a = m;
  const double c00 = a[4] * a[8] - a[5] * a[7];
  const double c01 = a[5] * a[6] - a[3] * a[8];
  const double c02 = a[3] * a[7] - a[4] * a[6];
  const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
  if (!(std::fabs(det) >= 1e-4)) return Mat3{};
  const double inv = 1 / det;
  return Mat3{{c00 * inv, (a[2] * a[7] - a[1] * a[8]) * inv, (a[1] * a[5] - a[2] * a[4]) * inv,
               c01 * inv, (a[0] * a[8] - a[2] * a[6]) * inv, (a[2] * a[3] - a[0] * a[5]) * inv,
               c02 * inv, (a[1] * a[6] - a[0] * a[7]) * inv, (a[0] * a[4] - a[1] * a[3]) * inv}};
}

Mat3 Mat3::Times(const Mat3& b) const {
  Mat3 out;
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 0; c < 3; ++c) {
      out.m[3 * r + c] = m[3 * r] * b.m[c] + m[3 * r + 1] * b.m[3 + c] + m[3 * r + 2] * b.m[6 + c];
    }
  }
  return out;
}

Vec3 Mat3::Apply(const Vec3& v) const {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat3 Mat3::Scaled(double k) const {
  Mat3 out = *this;
  for (double& v : out.m) v *= k;
  return out;
}

Mat3 Bradford(const Vec3& src, const Vec3& dst) {
  const Vec3 s = kBradford.Apply(src), d = kBradford.Apply(dst);
  return kBradford.Inverse()
      .Times(Diagonal({d[0] / s[0], d[1] / s[1], d[2] / s[2]}))
      .Times(kBradford);
}

Mat3 SrgbColorants() {
  constexpr Vec3 x = {0.64, 0.30, 0.15}, y = {0.33, 0.60, 0.06};
  const Mat3 p{
      {x[0], x[1], x[2], y[0], y[1], y[2], 1 - x[0] - y[0], 1 - x[1] - y[1], 1 - x[2] - y[2]}};
  const Mat3 m = p.Times(Diagonal(p.Inverse().Apply(kD65)));
  return Bradford(kD65, kD50).Times(m);
}

const Curve& InverseSrgbCurve() {
  static const Curve c{kInverseType4, kSrgbParams, {}};
  return c;
}

namespace {

uint8_t SlowOutputByte(float v) { return To8(InverseSrgbCurve().EvalFloat(v)); }

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

// The least float reaching each byte value k in [0, 2], where the curve rises from 0 to past 1:
// found by bisection over the bit patterns, whose order is the values' order for non-negative
// floats. That holds because the curve is monotone there: a power whose rounding error is far
// below the step between neighbouring floats. Should the thresholds not rise strictly, every
// value goes through the curve itself.
//
// A value in 0..1 starts from the byte at the lower edge of its 1/4096 bucket, which holds at
// most a few thresholds, where no table of 16,385 entries would be exact.
struct Thresholds {
  static constexpr int kBuckets = 4096;

  std::array<float, 256> at{};  // at[k] for k = 1..255
  std::array<uint8_t, kBuckets + 1> start{};
  bool exact = false;

  uint8_t Count(float v) const {
    return static_cast<uint8_t>(std::upper_bound(at.begin() + 1, at.end(), v) - (at.begin() + 1));
  }

  Thresholds() {
    const uint32_t top = Bits(2.0f);
    if (SlowOutputByte(0.0f) != 0 || SlowOutputByte(2.0f) != 255) return;
    for (int k = 1; k < 256; ++k) {
      uint32_t lo = 0, hi = top;  // SlowOutputByte(lo) < k <= SlowOutputByte(hi)
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (SlowOutputByte(FromBits(mid)) >= k ? hi : lo) = mid;
      }
      at[static_cast<size_t>(k)] = FromBits(hi);
      if (k > 1 && !(at[static_cast<size_t>(k)] > at[static_cast<size_t>(k) - 1])) return;
    }
    for (int i = 0; i <= kBuckets; ++i) {
      start[static_cast<size_t>(i)] = Count(static_cast<float>(i) / kBuckets);
    }
    exact = true;
  }
};

const Thresholds& OutputThresholds() {
  static const Thresholds t;
  return t;
}

}  // namespace

uint8_t SrgbOutputByte(float v) {
  const Thresholds& t = OutputThresholds();
  if (!t.exact || !(v >= 0.0f && v <= 2.0f)) return SlowOutputByte(v);
  if (v > 1.0f) return t.Count(v);
  // v x 4096 is exact, so the bucket's lower edge is at or below v.
  size_t b = t.start[static_cast<size_t>(v * Thresholds::kBuckets)];
  while (b < 255 && v >= t.at[b + 1]) ++b;
  return static_cast<uint8_t>(b);
}

bool IsInverseSrgb(const Curve& c) {
  const Curve& s = InverseSrgbCurve();
  return c.table.empty() && c.typ == s.typ && c.params == s.params;
}

bool IsSrgbOutput(const Stage& s) {
  return s.kind == StageKind::kCurves &&
         std::all_of(s.curves.begin(), s.curves.end(), IsInverseSrgb);
}

Stage MatrixStage(const Mat3& m) {
  Stage s;
  s.kind = StageKind::kMatrix;
  s.in = s.out = 3;
  s.m.assign(m.m.begin(), m.m.end());
  return s;
}

std::vector<Stage> SrgbOutputStages() {
  std::vector<Stage> out;
  out.push_back(MatrixStage(SrgbColorants().Inverse().Scaled(kPcsXyzScale)));
  out.push_back(CurvesStage(InverseSrgbCurve()));
  return out;
}

std::vector<Stage> SrgbInputStages() {
  std::vector<Stage> out;
  out.push_back(CurvesStage(Curve{4, kSrgbParams, {}}));
  out.push_back(MatrixStage(SrgbColorants().Scaled(kPcsXyzIn)));
  return out;
}

}  // namespace tavry::pdfrender::icc
