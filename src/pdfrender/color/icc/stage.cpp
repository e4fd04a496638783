/*
 * Turns the bytes of an "mft1" or "mft2" tag into a list of stages and evaluates a stage on one
 * colour. ReadLut walks the tag front to back with a single LutReader, whose position carries over
 * from the input curves to the lookup table to the output curves, so these must be read in that
 * order. Each read is preceded by a check that the tag is long enough. The caller runs the
 * resulting stages in list order, feeding each one's output to the next.
 */
#include "pdfrender/color/icc/stage.h"

#include <cmath>

namespace tavry::pdfrender::icc {
namespace {

constexpr uint32_t kMaxEntries = 32767;

// Reads the values of an "mft1" (bytes widened by 257) or "mft2" (big-endian 16-bit) tag.
class LutReader {
 public:
  LutReader(std::string_view tag, bool is16, size_t pos) : tag_(tag), is16_(is16), pos_(pos) {}

  // Needs pos_ <= tag_.size(), or the unsigned subtraction wraps. ReadLut checks the length before
  // it sets the start, and Take must not be called for more values than Has has confirmed.
  bool Has(uint64_t values) const { return values * Width() <= tag_.size() - pos_; }
  std::vector<uint16_t> Take(size_t values) {
    std::vector<uint16_t> out(values);
    for (size_t i = 0; i < values; ++i, pos_ += Width()) {
      // The uint8_t cast keeps bytes above 127 from turning negative where char is signed; 255 *
      // 257 = 65535, so full scale stays full scale.
      out[i] =
          is16_ ? U16(tag_, pos_) : static_cast<uint16_t>(static_cast<uint8_t>(tag_[pos_]) * 257);
    }
    return out;
  }

 private:
  size_t Width() const { return is16_ ? 2 : 1; }

  std::string_view tag_;
  bool is16_;
  size_t pos_;
};

// `channels` sampled curves of `entries` each. Invalid with fewer than 2 entries or short data.
base::Result<Stage> Curves(LutReader& r, int channels, uint32_t entries) {
  const auto n = static_cast<uint64_t>(channels);
  if (entries < 2 || !r.Has(n * entries)) return ErrInvalidProfile;
  Stage s;
  s.kind = StageKind::kCurves;
  s.in = s.out = channels;
  for (int i = 0; i < channels; ++i) {
    Curve c;
    c.table = r.Take(entries);
    s.curves.push_back(std::move(c));
  }
  return s;
}

}  // namespace

// `x` and `y` must not overlap: the matrix case writes y[0] while later rows still read x[0].
void Stage::Eval(std::span<const float> x, std::span<float> y) const {
  switch (kind) {
    case StageKind::kCurves:
      for (int i = 0; i < in; ++i) y[i] = curves[static_cast<size_t>(i)].EvalFloat(x[i]);
      return;
    case StageKind::kMatrix:
      for (int i = 0; i < out; ++i) {
        double sum = off.empty() ? 0 : off[static_cast<size_t>(i)];
        for (int j = 0; j < in; ++j) sum += x[j] * m[static_cast<size_t>(i * in + j)];
        y[i] = static_cast<float>(sum);
      }
      return;
    case StageKind::kLabToXyz: {
      // Undoes the 0..1 encoding of Lab: x[1] = 128 / 255 gives a = 0, and x[0] = 0.5 gives L =
      // 50.
      const std::array<double, 3> xyz =
          Lab2Xyz(x[0] * 100.0, x[1] * 255.0 - 128, x[2] * 255.0 - 128);
      for (size_t i = 0; i < 3; ++i) y[i] = static_cast<float>(xyz[i] / kPcsXyzScale);
      return;
    }
    case StageKind::kLookup: {
      std::array<uint16_t, kMaxChannels> a, b;
      for (int i = 0; i < in; ++i) a[static_cast<size_t>(i)] = Saturate16(x[i]);
      clut->Eval16(a.data(), b.data());
      for (int i = 0; i < out; ++i) y[i] = static_cast<float>(b[static_cast<size_t>(i)] / 65535.0);
      return;
    }
  }
}

base::Result<Lut> ReadLut(std::string_view tag) {
  if (tag.size() < 48) return ErrInvalidProfile;
  const std::string_view type = tag.substr(0, 4);
  if (type != "mft1" && type != "mft2") return ErrUnsupportedProfile;
  Lut lut;
  lut.is16 = type == "mft2";
  const int nin = static_cast<uint8_t>(tag[8]), nout = static_cast<uint8_t>(tag[9]);
  const int grid = static_cast<uint8_t>(tag[10]);
  // A grid of 0 means the tag has no lookup table; a grid of 1 would leave an axis with nothing to
  // interpolate between.
  if (nin < 1 || nin > 15 || nout < 1 || nout > 15 || grid == 1) return ErrInvalidProfile;
  // Without a table nothing turns nin channels into nout: the curves would not chain.
  if (grid == 0 && nin != nout) return ErrInvalidProfile;

  if (nin == 3) {
    Stage m;
    m.kind = StageKind::kMatrix;
    m.in = m.out = 3;
    bool identity = true;
    for (size_t i = 0; i < 9; ++i) {
      m.m.push_back(S15Fixed16(tag, 12 + 4 * i));
      // i % 4 == 0 picks the diagonal (0, 4, 8). The tolerance is just above one s15Fixed16 step
      // of 1 / 65536, so a coefficient one step off still counts as identity.
      if (std::fabs(m.m[i] - (i % 4 == 0 ? 1 : 0)) >= 1.0 / 65535) identity = false;
    }
    if (!identity) lut.stages.push_back(std::move(m));
  }

  uint32_t in_entries = 256, out_entries = 256;
  size_t start = 48;
  if (lut.is16) {
    if (tag.size() < 52) return ErrInvalidProfile;
    in_entries = U16(tag, 48);
    out_entries = U16(tag, 50);
    if (in_entries > kMaxEntries || out_entries > kMaxEntries) return ErrInvalidProfile;
    start = 52;
  }
  LutReader r(tag, lut.is16, start);
  // Zero entries in an "mft2" tag mean no curves, and the stage is left out; an "mft1" tag has 256
  // entries per curve.
  if (!lut.is16 || in_entries != 0) {
    base::Result<Stage> curves = Curves(r, nin, in_entries);
    if (!curves.ok()) return curves.error();
    lut.stages.push_back(std::move(curves).value());
  }
  if (grid != 0) {
    uint64_t size = static_cast<uint64_t>(nout);
    for (int i = 0; i < nin; ++i) {
      size *= static_cast<uint64_t>(grid);
      // Checking after each factor keeps the product within 64 bits. With grid 255, nin 4 and nout
      // 1, 255^3 = 16581375 passes and the fourth factor is refused.
      if (size > kMaxClutEntries) return ErrInvalidProfile;
    }
    if (!r.Has(size)) return ErrInvalidProfile;
    base::Result<Stage> clut = NewCLUT(grid, nin, nout, r.Take(size));
    if (!clut.ok()) return clut.error();
    lut.stages.push_back(std::move(clut).value());
  }
  // The list may still be empty here, with an identity matrix, no curves and no table; New refuses
  // such a chain.
  if (lut.is16 && out_entries == 0) return lut;
  base::Result<Stage> curves = Curves(r, nout, out_entries);
  if (!curves.ok()) return curves.error();
  lut.stages.push_back(std::move(curves).value());
  return lut;
}

}  // namespace tavry::pdfrender::icc
