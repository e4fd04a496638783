/*
 * Reads quantization parameters from QCD and QCC segments. Both go through ReadSQcdSQcc, which
 * fills one component; QCD then spreads component 0's result to the others, while QCC stops at the
 * component it names. The shared reader leaves surplus bytes unread, and each caller rejects them.
 */
#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr uint32_t kQntStyNone = 0;
constexpr uint32_t kQntStyScalarDerived = 1;

base::Result<void> ReadSQcdSQcc(J2k& j2k, uint32_t compno, Fields& f) {
  if (compno >= j2k.NumComps()) return Corrupt("bad component");
  if (f.Left() == 0) return Corrupt("error reading SQcd or SQcc element");
  Tccp& t = j2k.TargetTcp().tccps.at(compno);
  uint32_t sqcx = f.U8();
  t.qntsty = sqcx & 0x1F;
  t.numgbits = sqcx >> 5;
  // The derived style stores one step size; without quantization each band takes one byte,
  // otherwise two, so 14 bytes give 7 bands.
  size_t bands = t.qntsty == kQntStyScalarDerived ? 1
                 : t.qntsty == kQntStyNone        ? f.Left()
                                                  : f.Left() / 2;
  if (t.qntsty != kQntStyNone && f.Left() < 2 * bands) {
    return Corrupt("error reading SQcd or SQcc element");
  }
  for (size_t b = 0; b < bands; ++b) {
    StepSize s;
    if (t.qntsty == kQntStyNone) {
      s.expn = static_cast<int32_t>(f.U8() >> 3);
    } else {
      uint32_t v = f.U16();
      s.expn = static_cast<int32_t>(v >> 11);
      s.mant = static_cast<int32_t>(v & 0x7FF);
    }
    // Bands beyond the table are still read, to keep the cursor right, but dropped.
    if (b < kMaxBands) t.stepsizes[b] = s;
  }
  if (t.qntsty == kQntStyScalarDerived) {
    const StepSize base = t.stepsizes[0];
    for (uint32_t b = 1; b < kMaxBands; ++b) {
      // Each group of three bands after the first lowers the exponent by one, not below zero: from
      // a base of 10, bands 1 to 3 get 10 and bands 4 to 6 get 9.
      t.stepsizes[b].expn = std::max<int32_t>(0, base.expn - static_cast<int32_t>((b - 1) / 3));
      t.stepsizes[b].mant = base.mant;
    }
  }
  return {};
}

}  // namespace

base::Result<void> ReadQCD(J2k& j2k, std::span<const uint8_t> payload) {
  Fields f(payload);
  TAVRY_RETURN_IF_ERROR(ReadSQcdSQcc(j2k, 0, f));
  if (f.Left() != 0) return Corrupt("error reading QCD marker");
  Tcp& tcp = j2k.TargetTcp();
  const Tccp& first = tcp.tccps.at(0);
  // Copies the quantization fields alone; other settings of a component, such as roishift, stay as
  // they are.
  for (size_t i = 1; i < tcp.tccps.size(); ++i) {
    tcp.tccps[i].qntsty = first.qntsty;
    tcp.tccps[i].numgbits = first.numgbits;
    tcp.tccps[i].stepsizes = first.stepsizes;
  }
  return {};
}

base::Result<void> ReadQCC(J2k& j2k, std::span<const uint8_t> payload) {
  uint32_t numcomps = j2k.NumComps();
  if (payload.size() < (numcomps <= 256 ? 1u : 2u)) return Corrupt("error reading QCC marker");
  Fields f(payload);
  uint32_t compno = f.Comp(numcomps);
  if (compno >= numcomps) return Corrupt("invalid component number in QCC");
  TAVRY_RETURN_IF_ERROR(ReadSQcdSQcc(j2k, compno, f));
  if (f.Left() != 0) return Corrupt("error reading QCC marker");
  return {};
}

}  // namespace tavry::pdfrender::jpx
