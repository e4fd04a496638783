// The processing stages ICC tags become (tone curves, matrices, the Lab-to-XYZ step and colour
// lookup tables), and the reader of the 8- and 16-bit LUT tags ("mft1", "mft2").
//
// Values travel between stages in 0..1 for device channels; XYZ in the 16-bit PCS scaling where
// 1.0 stands for 65535 / 32768; Lab as L / 100 and (a + 128) / 255, (b + 128) / 255.
#ifndef TAVRY_PDFRENDER_COLOR_ICC_STAGE_H_
#define TAVRY_PDFRENDER_COLOR_ICC_STAGE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "pdfrender/color/icc/curve.h"
#include "pdfrender/color/icc/profile.h"

namespace tavry::pdfrender::icc {

inline constexpr double kPcsXyzScale = 65535.0 / 32768.0;
inline constexpr int kMaxChannels = 16;
inline constexpr uint64_t kMaxClutEntries = 16777216;

// A colour lookup table of 3 or 4 inputs; the first input varies slowest and the outputs of one
// grid node are adjacent.
struct Clut {
  int nin = 0, nout = 0;
  std::array<uint32_t, 8> domain{};  // grid points - 1, per input
  std::array<uint32_t, 8> opta{};    // strides: opta[0] = nout, then x grid points
  std::vector<uint16_t> table;

  // Tetrahedral interpolation in the ICC 16-bit pipeline's fixed point. REQUIRES: `in` holds nin
  // values and `out` nout.
  void Eval16(const uint16_t* in, uint16_t* out) const;
};

enum class StageKind { kCurves, kMatrix, kLabToXyz, kLookup };

struct Stage {
  StageKind kind = StageKind::kCurves;
  int in = 0, out = 0;
  std::vector<Curve> curves;         // kCurves: one per channel
  std::vector<double> m, off;        // kMatrix: out x in, row-major; offsets may be empty
  std::shared_ptr<const Clut> clut;  // kLookup

  // REQUIRES: `in` holds at least this->in values and `out` this->out.
  void Eval(std::span<const float> in, std::span<float> out) const;
};

// A lookup-table stage over `table` of nout x grid^nin entries. Error: ErrUnsupportedProfile for
// other than 3 or 4 inputs; ErrInvalidProfile for a table of the wrong size or over
// kMaxClutEntries, or more than 16 outputs.
base::Result<Stage> NewCLUT(int grid, int nin, int nout, std::vector<uint16_t> table);

struct Lut {
  std::vector<Stage> stages;
  bool is16 = false;  // an "mft2" tag
};

// An "mft1" or "mft2" tag as stages: an optional matrix, input curves, the lookup table and
// output curves. Error: ErrUnsupportedProfile for other tag types and lookup tables of other
// than 3 or 4 inputs; ErrInvalidProfile for anything malformed or short.
base::Result<Lut> ReadLut(std::string_view tag);

}  // namespace tavry::pdfrender::icc

#endif  // TAVRY_PDFRENDER_COLOR_ICC_STAGE_H_
