// The limits and error values every JBIG2 decoding procedure shares, and the work budget that
// bounds how much one decoder may do.
//
//   WorkBudget work;
//   image.ComposeTo(&page, x, y, op, &work);
//   TAVRY_RETURN_IF_ERROR(work.Check());   // "jbig2: work budget exceeded: resource budget
//   exceeded"
#ifndef TAVRY_PDFRENDER_JBIG2_STATE_STATE_H_
#define TAVRY_PDFRENDER_JBIG2_STATE_STATE_H_

#include <cstdint>

#include "base/error.h"
#include "base/result.h"

namespace tavry::jbig2::state {

// Sentinels: every failure caused by the data or by a limit wraps exactly one of them.
inline const base::Error ErrMalformedInput = base::Error::New("malformed input");
inline const base::Error ErrResourceBudgetExceeded = base::Error::New("resource budget exceeded");
inline const base::Error ErrUnsupportedFeature = base::Error::New("unsupported feature");

// Largest input stream, and largest globals.
inline constexpr uint64_t kMaxInputBytes = 268435456;
// Largest region, grid or pattern-dictionary width or height.
inline constexpr uint32_t kMaxImageSize = 65535;
// Largest bitmap, in pixels.
inline constexpr int64_t kMaxImagePixels = 268435456;
// Largest symbol, SYMWIDTH × HCHEIGHT.
inline constexpr uint64_t kMaxSymbolPixels = 4194304;
// Largest sum of the new symbols' areas in one dictionary.
inline constexpr uint64_t kMaxSymbolDictPixels = 16777216;
// Largest number of instances an aggregated symbol is made of.
inline constexpr int32_t kMaxRefAggInstances = 1024;
// Largest halftone grid, HGW × HGH.
inline constexpr uint64_t kMaxGridCells = 67108864;
// Largest pattern dictionary, GRAYMAX + 1.
inline constexpr uint64_t kMaxPatternsPerDict = 1048576;
// Units of work one decoder may spend: a unit per destination byte written by composition,
// sub-images and growth, and per arithmetic decision. A few hundred bytes of input could otherwise
// ask for 10^11 byte operations (a halftone with one pattern decodes no plane at all).
inline constexpr uint64_t kMaxWorkUnits = uint64_t{1} << 32;

// The work counter of one decoder. Charging never fails by itself; the procedures ask Check() at
// points where stopping loses nothing (after a composition, at a row end).
// Thread safety: none; one decoder, one thread.
class WorkBudget {
 public:
  explicit WorkBudget(uint64_t limit = kMaxWorkUnits) : limit_(limit) {}

  // Adds `units`; false once the total is past the limit.
  bool Charge(uint64_t units) {
    used_ += units;
    return used_ <= limit_;
  }
  // One unit, for the arithmetic decoder's hot path; asked through Exceeded() later.
  void Tick() { ++used_; }
  bool Exceeded() const { return used_ > limit_; }
  uint64_t Used() const { return used_; }
  // "jbig2: work budget exceeded" wrapping ErrResourceBudgetExceeded once past the limit.
  base::Result<void> Check() const;

 private:
  uint64_t used_ = 0;
  uint64_t limit_;
};

// The budget error, for callers that detect exhaustion themselves.
base::Error WorkBudgetError();

}  // namespace tavry::jbig2::state

#endif  // TAVRY_PDFRENDER_JBIG2_STATE_STATE_H_
