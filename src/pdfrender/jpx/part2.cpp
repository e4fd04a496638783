// The Part 2 multi-component markers. Only a subset is supported: arrays are stored and checked,
// and what reaches the samples is the DC level shift of an offset array and the CBD bit depths.
// Variants outside it (arrays over several segments, several collections or stages, shuffled
// component indices) are accepted and change nothing.
#include <algorithm>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"
#include "pdfrender/jpx/mct.h"

namespace tavry::pdfrender::jpx {
namespace {

base::Error McError() { return Corrupt("error reading MCC marker"); }

// Reads `n` component indices of `width` bytes; true when they are 0, 1, 2, ... in order.
bool IndicesInOrder(Fields& f, uint32_t n, uint32_t width) {
  bool ordered = true;
  for (uint32_t i = 0; i < n; ++i) ordered &= (width == 2 ? f.U16() : f.U8()) == i;
  return ordered;
}

// The position of the first array with `index`, -1 for none.
int64_t FindMct(const McRecords& mc, uint32_t index) {
  for (size_t i = 0; i < mc.mct.size(); ++i) {
    if (mc.mct[i].index == index) return static_cast<int64_t>(i);
  }
  return -1;
}

// One collection after the first 7 bytes; false for a variant that is ignored.
base::Result<bool> ReadCollection(Fields& f, const McRecords& mc, MccRecord& rec) {
  if (f.Left() < 3) return McError();
  if (f.U8() != 1) return false;  // only array-based decorrelation
  uint32_t nmcc = f.U16();
  rec.nb_comps = nmcc & 0x7FFF;
  uint32_t in_width = (nmcc & 0x8000) != 0 ? 2 : 1;
  if (f.Left() < size_t{rec.nb_comps} * in_width + 2) return McError();
  if (!IndicesInOrder(f, rec.nb_comps, in_width)) return false;
  uint32_t mmcc = f.U16();
  if ((mmcc & 0x7FFF) != rec.nb_comps) return false;
  uint32_t out_width = (mmcc & 0x8000) != 0 ? 2 : 1;
  if (f.Left() < size_t{rec.nb_comps} * out_width + 3) return McError();
  if (!IndicesInOrder(f, rec.nb_comps, out_width)) return false;
  uint32_t tmcc = f.U8() << 16;
  tmcc |= f.U16();
  rec.is_irreversible = (tmcc & 0x10000) == 0;
  rec.decorrelation = rec.offset = -1;
  if ((tmcc & 0xFF) != 0) {
    rec.decorrelation = FindMct(mc, tmcc & 0xFF);
    if (rec.decorrelation < 0) return McError();
  }
  if (((tmcc >> 8) & 0xFF) != 0) {
    rec.offset = FindMct(mc, (tmcc >> 8) & 0xFF);
    if (rec.offset < 0) return McError();
  }
  return true;
}

bool ArrayHolds(const MctData& a, size_t elements) {
  return a.element_type < 4 && a.data.size() == elements * kMctElementSize[a.element_type];
}

base::Result<void> AddMCT(J2k& j2k, Tcp& tcp, uint32_t stage) {
  if (!tcp.mc || tcp.mc->mcc.empty()) return {};
  const McRecords& mc = *tcp.mc;
  const MccRecord& rec = mc.mcc.front();
  size_t n = j2k.NumComps();
  if (rec.index != stage || rec.nb_comps != n) return {};
  if (rec.decorrelation >= 0) {
    const MctData& a = mc.mct.at(static_cast<size_t>(rec.decorrelation));
    if (!ArrayHolds(a, n * n)) return Corrupt("invalid MCT decorrelation array");
  }
  if (rec.offset >= 0) {
    const MctData& a = mc.mct.at(static_cast<size_t>(rec.offset));
    if (!ArrayHolds(a, n)) return Corrupt("invalid MCT offset array");
    for (size_t i = 0; i < n; ++i) {
      tcp.tccps.at(i).dc_level_shift = MctReadInt32(a.data, a.element_type, i);
    }
  }
  return {};
}

}  // namespace

base::Result<void> ReadMCT(J2k& j2k, std::span<const uint8_t> payload) {
  if (payload.size() < 2) return Corrupt("error reading MCT marker");
  Fields f(payload);
  if (f.U16() != 0) return {};
  if (payload.size() < 7) return Corrupt("error reading MCT marker");
  uint32_t imct = f.U16();
  MctData array;
  array.index = imct & 0xFF;
  array.array_type = (imct >> 8) & 3;
  array.element_type = (imct >> 10) & 3;
  Tcp& tcp = j2k.TargetTcp();
  int64_t at = tcp.mc ? FindMct(*tcp.mc, array.index) : -1;
  if (f.U16() != 0) {
    if (at >= 0) tcp.MutableMc().mct[static_cast<size_t>(at)] = std::move(array);
    return {};
  }
  array.data.assign(payload.begin() + 6, payload.end());
  McRecords& mc = tcp.MutableMc();
  if (at >= 0) {
    mc.mct[static_cast<size_t>(at)] = std::move(array);
  } else {
    mc.mct.push_back(std::move(array));
  }
  return {};
}

base::Result<void> ReadMCC(J2k& j2k, std::span<const uint8_t> payload) {
  if (payload.size() < 2) return McError();
  Fields f(payload);
  if (f.U16() != 0) return {};
  if (payload.size() < 7) return McError();
  uint32_t index = f.U8();
  Tcp& tcp = j2k.TargetTcp();
  McRecords& mc = tcp.MutableMc();
  auto it = std::find_if(mc.mcc.begin(), mc.mcc.end(),
                         [&](const MccRecord& r) { return r.index == index; });
  MccRecord rec = it != mc.mcc.end() ? *it : MccRecord{index};
  if (f.U16() != 0) return {};
  uint32_t collections = f.U16();
  if (collections > 1) return {};
  if (collections == 1) {
    TAVRY_ASSIGN_OR_RETURN(bool taken, ReadCollection(f, mc, rec));
    // A reused collection keeps what was read into it even when the rest is ignored.
    if (!taken) {
      if (it != mc.mcc.end()) *it = rec;
      return {};
    }
  }
  if (f.Left() != 0) return McError();
  if (it != mc.mcc.end()) {
    *it = rec;
  } else {
    mc.mcc.push_back(rec);
  }
  return {};
}

base::Result<void> ReadMCO(J2k& j2k, std::span<const uint8_t> payload) {
  if (payload.empty()) return Corrupt("error reading MCO marker");
  uint32_t stages = payload[0];
  if (stages > 1) return {};
  if (payload.size() != stages + 1) return Corrupt("error reading MCO marker");
  Tcp& tcp = j2k.TargetTcp();
  for (Tccp& t : tcp.tccps) t.dc_level_shift = 0;
  if (stages == 1) return AddMCT(j2k, tcp, payload[1]);
  return {};
}

base::Result<void> ReadCBD(J2k& j2k, std::span<const uint8_t> payload) {
  uint32_t n = j2k.NumComps();
  if (payload.size() != size_t{n} + 2) return Corrupt("crror reading CBD marker");
  Fields f(payload);
  if (f.U16() != n) return Corrupt("crror reading CBD marker");
  for (uint32_t i = 0; i < n; ++i) {
    ImageComp& c = j2k.header_image.comps[i];
    uint32_t b = f.U8();
    c.sgnd = (b & 0x80) != 0;
    c.prec = (b & 0x7F) + 1;
    if (c.prec > 31) return Corrupt("invalid values for comp = {} : prec={}", i, c.prec);
  }
  return {};
}

}  // namespace tavry::pdfrender::jpx
