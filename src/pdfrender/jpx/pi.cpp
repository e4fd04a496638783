/*
 * Walks the packets of a tile in progression order and hands each one to a callback.
 * PiCreateDecode computes the precinct counts, sizes a table of packet flags and makes one
 * iterator per progression; Iterate then picks the loops for its order. The iterators of a set
 * share the flags, so a packet that one progression has emitted is skipped by the others. They
 * also draw on one work budget owned by the caller, which ends the walk with an error once
 * overspent.
 */
#include "pdfrender/jpx/pi.h"

#include <algorithm>

#include "pdfrender/jpx/j2k.h"

namespace tavry::pdfrender::jpx {
namespace {

// Ends one progression quietly; the next progression of the tile still runs.
const base::Error kErrStop = base::Error::New("stop");

// The 64-bit sum cannot wrap for 32-bit operands; b must not be 0. CeilDivU(17, 16) is 2.
uint32_t CeilDivU(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// Turns kErrStop into success; errors such as an exhausted budget pass through to the caller.
base::Result<void> Run(base::Result<void> r) {
  if (!r.ok() && r.error() == kErrStop) return {};
  return r;
}

}  // namespace

base::Result<void> PacketIterator::Spend(int64_t units) {
  *budget_ -= units;
  // Spending down to exactly 0 still succeeds.
  if (*budget_ < 0) return ErrWorkLimit;
  return {};
}

// The unit is charged before the flag is tested, so packets that are skipped as repeats use up
// budget too.
base::Result<void> PacketIterator::Emit(const Callback& cb) {
  TAVRY_RETURN_IF_ERROR(Spend(1));
  // Wraps around in 32 bits like the strides; a wrapped index fails the bound below or names an
  // existing flag, never memory outside the table.
  uint32_t index = layno * step_l_ + resno * step_r_ + compno * step_c_ + precno * step_p_;
  if (index >= shared_->include.size()) return kErrStop;
  if (shared_->include[index]) return {};
  // Set before the callback runs, so a packet whose callback fails is not offered again.
  shared_->include[index] = true;
  return cb(*this);
}

base::Result<void> PacketIterator::Precincts(const Callback& cb) {
  const PiResolution& r = shared_->comps[compno].resolutions[resno];
  // Each resolution has its own count, which replaces the tile-wide maximum set at creation. A
  // resolution without precincts emits nothing.
  poc.precno1 = r.pw * r.ph;
  for (precno = poc.precno0; precno < poc.precno1; ++precno) TAVRY_RETURN_IF_ERROR(Emit(cb));
  return {};
}

base::Result<void> PacketIterator::Layered(bool resolution_first, const Callback& cb) {
  auto comps = [&]() -> base::Result<void> {
    // The loop variables are members because the callback reads the current packet's position from
    // the iterator.
    for (compno = poc.compno0; compno < poc.compno1; ++compno) {
      // Components may have different numbers of resolutions; this test also keeps Precincts from
      // indexing past the shorter ones.
      if (resno < shared_->comps[compno].numresolutions) TAVRY_RETURN_IF_ERROR(Precincts(cb));
    }
    return {};
  };
  if (resolution_first) {
    for (resno = poc.resno0; resno < poc.resno1; ++resno) {
      for (layno = poc.layno0; layno < poc.layno1; ++layno) TAVRY_RETURN_IF_ERROR(comps());
    }
  } else {
    for (layno = poc.layno0; layno < poc.layno1; ++layno) {
      for (resno = poc.resno0; resno < poc.resno1; ++resno) TAVRY_RETURN_IF_ERROR(comps());
    }
  }
  return {};
}

// Finds the smallest precinct spacing on the reference grid over components [first, last). With dx
// 1, two resolutions and pdx 7 for both, the candidates are 256 and 128, so dx_ becomes 128. False
// when no candidate fits for one of the axes, as Grid would then divide by 0.
bool PacketIterator::MinStep(uint32_t first, uint32_t last) {
  dx_ = dy_ = 0;
  for (uint32_t c = first; c < last; ++c) {
    const PiComp& comp = shared_->comps[c];
    for (uint32_t r = 0; r < comp.numresolutions; ++r) {
      const PiResolution& res = comp.resolutions[r];
      uint32_t level = comp.numresolutions - 1 - r;
      auto candidate = [&](uint32_t sub, uint32_t exp, uint32_t& step) {
        uint32_t s = level + exp;
        // Skips spacings that do not fit in 32 bits, and keeps the shifts below 32, where they are
        // defined.
        if (s >= 32 || sub > UINT32_MAX >> s) return;
        uint32_t v = sub << s;
        if (step == 0 || step > v) step = v;
      };
      candidate(comp.dx, res.pdx, dx_);
      candidate(comp.dy, res.pdy, dy_);
    }
  }
  return dx_ != 0 && dy_ != 0;
}

void PacketIterator::SetTileArea() {
  poc.tx0 = static_cast<int32_t>(tx0_);
  poc.ty0 = static_cast<int32_t>(ty0_);
  poc.tx1 = static_cast<int32_t>(tx1_);
  poc.ty1 = static_cast<int32_t>(ty1_);
}

// Calls fn at the tile's top left corner, then at multiples of dx_ and dy_ inside the tile: from
// 100 with step 64 the walk visits 100, 128, 192. Both steps must be nonzero.
template <typename Fn>
base::Result<void> PacketIterator::Grid(Fn&& fn) {
  SetTileArea();
  // The casts to int32 and back keep all 32 bits, so coordinates of 2^31 and above survive.
  uint32_t y1 = static_cast<uint32_t>(poc.ty1), x1 = static_cast<uint32_t>(poc.tx1);
  // Steps in 64 bits: a step past 2^32 − 1 ends the walk instead of wrapping to its start.
  for (uint64_t y = static_cast<uint32_t>(poc.ty0); y < y1; y += dy_ - (y % dy_)) {
    for (uint64_t x = static_cast<uint32_t>(poc.tx0); x < x1; x += dx_ - (x % dx_)) {
      y_ = static_cast<uint32_t>(y);
      x_ = static_cast<uint32_t>(x);
      // Each grid point costs a unit even if no packet starts there, which bounds the walk over
      // large, sparse tiles.
      TAVRY_RETURN_IF_ERROR(Spend(1));
      TAVRY_RETURN_IF_ERROR(fn());
    }
  }
  return {};
}

// Emits all layers of the precinct that starts at (x_, y_) for the current component and
// resolution, or nothing if none starts there.
base::Result<void> PacketIterator::Position(const Callback& cb) {
  TAVRY_RETURN_IF_ERROR(Spend(1));
  const PiComp& comp = shared_->comps[compno];
  const PiResolution& res = comp.resolutions[resno];
  uint32_t l = comp.numresolutions - 1 - resno;
  // v × 2^s in 64 bits; false when the product does not survive the shift back.
  auto scaled = [](uint32_t v, uint32_t s, uint64_t* out) {
    if (s >= 64 || ((uint64_t{v} << s) >> s) != v) return false;
    *out = uint64_t{v} << s;
    return true;
  };
  uint64_t dxl = 0, dyl = 0, dxp = 0, dyp = 0;
  if (!scaled(comp.dx, l, &dxl) || !scaled(comp.dy, l, &dyl)) return {};
  uint32_t trx0 = CeilDivU(tx0_, dxl), try0 = CeilDivU(ty0_, dyl);
  uint32_t trx1 = CeilDivU(tx1_, dxl), try1 = CeilDivU(ty1_, dyl);
  if (!scaled(comp.dx, res.pdx + l, &dxp) || !scaled(comp.dy, res.pdy + l, &dyp)) return {};
  // The calls to scaled have already refused shifts of 64 or more.
  uint64_t rp_y = uint64_t{1} << (res.pdy + l), rp_x = uint64_t{1} << (res.pdx + l);
  // A precinct starts at a multiple of its height, or at the tile's top edge when that edge cuts
  // through it. The next line does the same for x.
  if (y_ % dyp != 0 && !(y_ == ty0_ && (uint64_t{try0} << l) % rp_y != 0)) return {};
  if (x_ % dxp != 0 && !(x_ == tx0_ && (uint64_t{trx0} << l) % rp_x != 0)) return {};
  // PiCreateDecode gives pw or ph as 0 for exponents above 31, so this return also keeps the
  // 32-bit shifts below defined.
  if (res.pw == 0 || res.ph == 0 || trx0 == trx1 || try0 == try1) return {};
  // Counts from the first precinct the tile touches: with dxl 1, pdx 7 and trx0 100, x_ = 256
  // gives 2 - 0 = 2.
  uint32_t prci = (CeilDivU(x_, dxl) >> res.pdx) - (trx0 >> res.pdx);
  uint32_t prcj = (CeilDivU(y_, dyl) >> res.pdy) - (try0 >> res.pdy);
  precno = prci + prcj * res.pw;
  if (precno >= res.pw * res.ph) return kErrStop;
  for (layno = poc.layno0; layno < poc.layno1; ++layno) TAVRY_RETURN_IF_ERROR(Emit(cb));
  return {};
}

base::Result<void> PacketIterator::Positional(const Callback& cb) {
  uint32_t n = static_cast<uint32_t>(shared_->comps.size());
  auto resolutions_of = [&](uint32_t c) {
    return std::min(poc.resno1, shared_->comps[c].numresolutions);
  };
  switch (poc.prg) {
    case ProgOrder::kRPCL:
      // All components share one grid here, so the step is taken over all of them, even those
      // outside the progression's range.
      if (!MinStep(0, n)) return {};
      for (resno = poc.resno0; resno < poc.resno1; ++resno) {
        TAVRY_RETURN_IF_ERROR(Grid([&]() -> base::Result<void> {
          for (compno = poc.compno0; compno < poc.compno1; ++compno) {
            if (resno < shared_->comps[compno].numresolutions) {
              TAVRY_RETURN_IF_ERROR(Position(cb));
            }
          }
          return {};
        }));
      }
      return {};
    case ProgOrder::kPCRL:
      if (!MinStep(0, n)) return {};
      return Grid([&]() -> base::Result<void> {
        for (compno = poc.compno0; compno < poc.compno1; ++compno) {
          for (resno = poc.resno0; resno < resolutions_of(compno); ++resno) {
            TAVRY_RETURN_IF_ERROR(Position(cb));
          }
        }
        return {};
      });
    default:  // CPRL
      for (compno = poc.compno0; compno < poc.compno1; ++compno) {
        // Each component walks a grid of its own, so the step comes from it alone.
        if (!MinStep(compno, compno + 1)) return {};
        TAVRY_RETURN_IF_ERROR(Grid([&]() -> base::Result<void> {
          for (resno = poc.resno0; resno < resolutions_of(compno); ++resno) {
            TAVRY_RETURN_IF_ERROR(Position(cb));
          }
          return {};
        }));
      }
      return {};
  }
}

base::Result<void> PacketIterator::Iterate(const Callback& cb) {
  uint32_t n = static_cast<uint32_t>(shared_->comps.size());
  // Keeps every compno in the loops below a valid index; compno1 is exclusive and may equal n.
  if (poc.compno0 >= n || poc.compno1 > n) return {};
  switch (poc.prg) {
    case ProgOrder::kLRCP:
      return Run(Layered(false, cb));
    case ProgOrder::kRLCP:
      return Run(Layered(true, cb));
    case ProgOrder::kRPCL:
    case ProgOrder::kPCRL:
    case ProgOrder::kCPRL:
      return Run(Positional(cb));
    default:
      return {};
  }
}

base::Result<std::unique_ptr<PiSet>> PiCreateDecode(const Image& image, const Cp& cp,
                                                    uint32_t tileno, int64_t* budget) {
  guard::Check(tileno < cp.tcps.size() && cp.tw != 0, "tile number past the tiles");
  const Tcp& tcp = cp.tcps[tileno];
  // Tiles are numbered row by row: with tw 3, tile 5 is column 2, row 1.
  uint32_t p = tileno % cp.tw, q = tileno / cp.tw;
  uint32_t tx0 = std::max(image.x0, cp.tx0 + p * cp.tdx);
  uint32_t tx1 = std::min(image.x1, SatAdd(cp.tx0 + p * cp.tdx, cp.tdx));
  uint32_t ty0 = std::max(image.y0, cp.ty0 + q * cp.tdy);
  uint32_t ty1 = std::min(image.y1, SatAdd(cp.ty0 + q * cp.tdy, cp.tdy));
  auto set = std::make_unique<PiSet>();
  uint32_t n = static_cast<uint32_t>(image.comps.size());
  uint64_t max_prec = 0;
  uint32_t max_res = 0;
  set->tile.comps.resize(n);
  for (uint32_t c = 0; c < n; ++c) {
    const Tccp& tccp = tcp.tccps.at(c);
    PiComp& comp = set->tile.comps[c];
    comp.dx = image.comps[c].dx;
    comp.dy = image.comps[c].dy;
    comp.numresolutions = tccp.numresolutions;
    max_res = std::max(max_res, comp.numresolutions);
    comp.resolutions.resize(comp.numresolutions);
    uint32_t tcx0 = CeilDivU(tx0, comp.dx), tcx1 = CeilDivU(tx1, comp.dx);
    uint32_t tcy0 = CeilDivU(ty0, comp.dy), tcy1 = CeilDivU(ty1, comp.dy);
    for (uint32_t r = 0; r < comp.numresolutions; ++r) {
      PiResolution& res = comp.resolutions[r];
      uint32_t l = comp.numresolutions - 1 - r;
      uint32_t rx0 = CeilDivPow2(tcx0, l), rx1 = CeilDivPow2(tcx1, l);
      uint32_t ry0 = CeilDivPow2(tcy0, l), ry1 = CeilDivPow2(tcy1, l);
      res.pdx = tccp.prcw[r];
      res.pdy = tccp.prch[r];
      // Precincts are anchored at 0, not at the tile: rx0 100, rx1 300 and pdx 7 give 3 - 0 = 3.
      res.pw = rx0 == rx1 || res.pdx > 31 ? 0 : CeilDivPow2(rx1, res.pdx) - (rx0 >> res.pdx);
      res.ph = ry0 == ry1 || res.pdy > 31 ? 0 : CeilDivPow2(ry1, res.pdy) - (ry0 >> res.pdy);
      max_prec = std::max(max_prec, uint64_t{res.pw} * res.ph);
    }
  }
  // Strides use the largest precinct and resolution counts for every component, so some flags stay
  // unused but the index is a plain sum.
  uint64_t step_l = n * max_prec * max_res;
  // Testing step_l alone first keeps an oversized value out of the multiplication.
  if (step_l > kMaxPackets || (uint64_t{tcp.numlayers} + 1) * step_l > kMaxPackets) {
    return Unsupported("too many packets");
  }
  set->tile.include.assign((tcp.numlayers + 1) * step_l, false);
  // numpocs is the index of the last entry, so 1 means two progressions.
  uint32_t count = tcp.poc ? tcp.numpocs + 1 : 1;
  set->iterators.resize(count);
  for (uint32_t j = 0; j < count; ++j) {
    PacketIterator& pi = set->iterators[j];
    // The set lives on the heap, so this pointer stays valid when the unique_ptr is moved. The
    // budget must outlive the set.
    pi.shared_ = &set->tile;
    pi.budget_ = budget;
    pi.tx0_ = tx0;
    pi.ty0_ = ty0;
    pi.tx1_ = tx1;
    pi.ty1_ = ty1;
    // With 3 components, 4 precincts and 2 resolutions the strides are 1, 4, 12 and 24; layer 1,
    // resolution 1, component 2, precinct 3 has index 24 + 12 + 8 + 3 = 47.
    pi.step_p_ = 1;
    pi.step_c_ = static_cast<uint32_t>(max_prec);
    pi.step_r_ = static_cast<uint32_t>(n * max_prec);
    pi.step_l_ = static_cast<uint32_t>(step_l);
    if (tcp.poc) {
      const Poc& e = tcp.pocs.at(j);
      pi.poc.prg = e.prg;
      pi.poc.resno0 = e.resno0;
      pi.poc.compno0 = e.compno0;
      pi.poc.resno1 = e.resno1;
      pi.poc.compno1 = e.compno1;
      // A progression change may name more layers than the tile has. Its resolution end is left as
      // is, since the loops compare with each component's own count.
      pi.poc.layno1 = std::min(e.layno1, tcp.numlayers);
    } else {
      pi.poc.prg = tcp.prg;
      pi.poc.resno1 = max_res;
      pi.poc.compno1 = n;
      pi.poc.layno1 = tcp.numlayers;
    }
    pi.poc.layno0 = pi.poc.precno0 = 0;
    pi.poc.precno1 = static_cast<uint32_t>(max_prec);
  }
  return set;
}

}  // namespace tavry::pdfrender::jpx
