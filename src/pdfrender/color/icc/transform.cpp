/*
 * Builds the chain of stages that takes a profile's device colours to sRGB, and runs pixels
 * through it. New takes the input stages from the A2B0 table or the matrix/TRC tags, appends the
 * Lab step, black point and sRGB output, merges matrices and, for three channels, asks MatShaper
 * for a fast path. Translate8 converts one pixel, through the fast path if there is one and
 * otherwise stage by stage in floats. Translate goes through it, as does Translate8Pixels without
 * a fast path.
 */
#include "pdfrender/color/icc/transform.h"

#include <algorithm>
#include <cmath>

#include "pdfrender/color/icc/black_point.h"
#include "pdfrender/color/icc/colorimetry.h"

namespace tavry::pdfrender::icc {
namespace {

constexpr double kIdentityTolerance = 1.0 / 65535;

// A usable curve tag, or nothing.
std::optional<Curve> CurveTag(const Profile& p, std::string_view sig) {
  std::optional<std::string_view> tag = p.Tag(sig);
  if (!tag) return std::nullopt;
  auto [c, used] = ReadCurve(*tag);
  // A curve that is present but cannot be read is treated like a missing one.
  if (used == 0) return std::nullopt;
  return c;
}

Stage CurvesOf(std::vector<Curve> curves) {
  Stage s;
  s.kind = StageKind::kCurves;
  s.in = s.out = static_cast<int>(curves.size());
  s.curves = std::move(curves);
  return s;
}

// The matrix/TRC stages of GRAY and RGB profiles.
base::Result<std::vector<Stage>> MatrixTrcStages(const Profile& p) {
  std::vector<Stage> out;
  if (p.space() == "GRAY") {
    std::optional<Curve> k = CurveTag(p, "kTRC");
    if (!k) return ErrInvalidProfile;
    out.push_back(CurvesOf({*k}));
    Stage m;
    m.kind = StageKind::kMatrix;
    m.in = 1;
    m.out = 3;
    // A single column: the curve's output scales all three kD50 values alike, so greys differ in
    // lightness but not in hue.
    for (double w : kD50) m.m.push_back(w * kPcsXyzIn);
    out.push_back(std::move(m));
    return out;
  }
  if (p.space() != "RGB ") return ErrUnsupportedProfile;
  std::vector<Curve> curves;
  Mat3 colorants;
  const char* kTrc[] = {"rTRC", "gTRC", "bTRC"};
  const char* kXyz[] = {"rXYZ", "gXYZ", "bXYZ"};
  for (size_t j = 0; j < 3; ++j) {
    std::optional<Curve> c = CurveTag(p, kTrc[j]);
    std::optional<std::array<double, 3>> xyz = p.Xyz(kXyz[j]);
    if (!c || !xyz) return ErrInvalidProfile;
    curves.push_back(std::move(*c));
    // Colorant j fills column j, so row i sums the three channels' shares of X, Y or Z.
    for (size_t i = 0; i < 3; ++i) colorants.m[3 * i + j] = (*xyz)[i];
  }
  out.push_back(CurvesOf(std::move(curves)));
  out.push_back(MatrixStage(colorants.Scaled(kPcsXyzIn)));
  return out;
}

base::Result<std::vector<Stage>> InputStages(const Profile& p) {
  if (p.Has("D2B0") || p.device_class() == "nmcl") return ErrUnsupportedProfile;
  const bool lab = p.pcs() == "Lab ";
  if (!lab && p.pcs() != "XYZ ") return ErrInvalidProfile;
  // A2B0 takes precedence over the matrix/TRC tags, and an unreadable A2B0 is an error, not a
  // reason to fall back on them.
  if (std::optional<std::string_view> a2b0 = p.Tag("A2B0")) {
    base::Result<Lut> lut = ReadLut(*a2b0);
    if (!lut.ok()) return lut.error();
    // Bytes of an "mft1" table are Lab in steps of 1 / 255, the scale kLabToXyz reads. An "mft2"
    // table encodes L = 100 as 0xFF00, which that stage would misread.
    if (lut->is16 && lab) return ErrUnsupportedProfile;
    return std::move(lut->stages);
  }
  if (lab) return ErrUnsupportedProfile;
  return MatrixTrcStages(p);
}

bool NearIdentity(const std::vector<double>& m) {
  for (size_t i = 0; i < 9; ++i) {
    // Written as a negated "<" so that NaN counts as not identity.
    if (!(std::fabs(m[i] - (i % 4 == 0 ? 1 : 0)) < kIdentityTolerance)) return false;
  }
  return true;
}

// Merges adjacent 3 -> 3 matrices without offsets, from the front, until a pair of another
// shape stands first.
void Simplify(std::vector<Stage>& chain) {
  // Each pass shortens the chain by one or two stages or returns, so the loop ends. It starts over
  // from the front because removing a pair can bring two other matrices together.
  for (;;) {
    size_t i = 0;
    while (i + 1 < chain.size() &&
           !(chain[i].kind == StageKind::kMatrix && chain[i + 1].kind == StageKind::kMatrix)) {
      ++i;
    }
    if (i + 1 >= chain.size()) return;
    const Stage &a = chain[i], &b = chain[i + 1];
    if (!a.off.empty() || !b.off.empty() || a.in != 3) return;
    if (a.out != 3 || b.in != 3 || b.out != 3) return;
    Mat3 ma, mb;
    std::copy(a.m.begin(), a.m.end(), ma.m.begin());
    std::copy(b.m.begin(), b.m.end(), mb.m.begin());
    // Stage a runs first, so the product is b times a. It must be computed before the chain is
    // changed, as a and b refer into it.
    const Stage product = MatrixStage(mb.Times(ma));
    const auto at = chain.begin() + static_cast<std::ptrdiff_t>(i);
    if (NearIdentity(product.m)) {
      chain.erase(at, at + 2);
    } else {
      *at = product;
      chain.erase(at + 1);
    }
  }
}

}  // namespace

base::Result<TransformPtr> New(const Profile& p) {
  const int n = p.Channels();
  if (n != 1 && n != 3 && n != 4) return ErrInvalidProfile;
  if (p.space() == "Lab " || p.device_class() == "link" || p.device_class() == "abst") {
    return ErrUnsupportedProfile;
  }
  base::Result<std::vector<Stage>> input = InputStages(p);
  if (!input.ok()) return input.error();
  std::vector<Stage> chain = std::move(input).value();
  // ReadLut can return no stages at all, and front() and back() need at least one. A table's
  // channel counts come from the tag, not the profile header, so they have to be compared here.
  if (chain.empty() || chain.front().in != n || chain.back().out != 3) return ErrInvalidProfile;

  const bool lab = p.pcs() == "Lab ";
  // Must see the chain before the Lab step is added, since `lab` tells it how to take the chain's
  // output; its own stage goes in after that step and so works on XYZ.
  std::optional<Stage> bpc = BlackPointStage(chain, lab, n);
  if (lab) {
    Stage s;
    s.kind = StageKind::kLabToXyz;
    s.in = s.out = 3;
    chain.push_back(std::move(s));
  }
  if (bpc) chain.push_back(std::move(*bpc));
  for (Stage& s : SrgbOutputStages()) chain.push_back(std::move(s));
  Simplify(chain);
  std::optional<MatShaper> ms;
  // Comes after Simplify, so that it sees the merged matrices, and before the chain is moved away.
  if (n == 3) ms = MatShaper::Build(chain);
  return std::make_shared<const Transform>(n, std::move(chain), std::move(ms));
}

// srgb_tail_ reads the member stages_, not the moved-from parameter, and so relies on stages_
// being declared before it.
Transform::Transform(int n, std::vector<Stage> stages, std::optional<MatShaper> ms)
    : n_(n),
      stages_(std::move(stages)),
      ms_(std::move(ms)),
      srgb_tail_(!stages_.empty() && IsSrgbOutput(stages_.back())) {}

std::array<uint8_t, 3> Transform::Translate8(std::span<const uint8_t> in) const {
  if (ms_) return ms_->Eval(in[0], in[1], in[2]);
  std::array<float, kMaxChannels> a{}, b{};
  for (size_t i = 0; i < static_cast<size_t>(n_); ++i) {
    // Equals in[i] / 255: byte 128 becomes 32896 / 65535, about 0.502.
    a[i] = static_cast<float>(in[i] * 257) / 65535.0f;
  }
  // When the last stage is the sRGB encoding curve it is skipped, and SrgbOutputByte goes from the
  // linear value straight to a byte.
  const size_t run = stages_.size() - (srgb_tail_ ? 1 : 0);
  for (size_t i = 0; i < run; ++i) {
    stages_[i].Eval(a, b);
    // Stages cannot run in place, so two buffers alternate; after the swap the latest result is in
    // `a`. Both hold kMaxChannels values because a stage inside the chain may be wider than its
    // ends.
    std::swap(a, b);
  }
  if (srgb_tail_) return {SrgbOutputByte(a[0]), SrgbOutputByte(a[1]), SrgbOutputByte(a[2])};
  return {To8(a[0]), To8(a[1]), To8(a[2])};
}

void Transform::Translate8Pixels(std::span<const uint8_t> in, std::span<uint8_t> out) const {
  const auto n = static_cast<size_t>(n_);
  // A trailing partial pixel is ignored: 10 bytes of 4 channels are 2 pixels.
  const size_t pixels = in.size() / n;
  if (ms_) {
    ms_->EvalPixels(in.data(), out.data(), pixels);
    return;
  }
  // Runs of one colour are common in page images and the stages are costly: a pixel equal to the
  // one before takes its result.
  std::array<uint8_t, 3> rgb{};
  for (size_t p = 0; p < pixels; ++p) {
    const std::span<const uint8_t> px = in.subspan(n * p, n);
    // The first pixel has no predecessor to compare with. The comparison reads the previous pixel
    // from `in`, so `out` must not overlap it.
    if (p == 0 || !std::equal(px.begin(), px.end(), px.begin() - static_cast<std::ptrdiff_t>(n))) {
      rgb = Translate8(px);
    }
    std::copy(rgb.begin(), rgb.end(), out.begin() + static_cast<std::ptrdiff_t>(3 * p));
  }
}

std::array<double, 3> Transform::Translate(std::span<const double> in) const {
  std::array<uint8_t, 4> bytes{};
  for (size_t i = 0; i < std::min(static_cast<size_t>(n_), in.size()); ++i) {
    const float v = static_cast<float>(in[i]) * 255.0f;
    // Truncates rather than rounds: 0.5 gives 127.5 and then 127. The upper clamp comes before the
    // cast because converting an out-of-range float to uint8_t is undefined.
    bytes[i] = v > 0 ? static_cast<uint8_t>(std::min(v, 255.0f)) : 0;  // NaN too
  }
  // Passes four bytes whatever N() is; Translate8 reads the first N(), and components not given
  // stay 0.
  const std::array<uint8_t, 3> rgb = Translate8(std::span<const uint8_t>(bytes.data(), 4));
  return {static_cast<float>(rgb[0]) / 255.0f, static_cast<float>(rgb[1]) / 255.0f,
          static_cast<float>(rgb[2]) / 255.0f};
}

}  // namespace tavry::pdfrender::icc
