/*
 * Turns the data of one tile into finished samples, working on the tree that InitDecodeTile built.
 * DecodeTile fixes the order: the buffers are sized, tier-2 and tier-1 run, and the wavelet,
 * component and level-shift steps then rewrite the same buffers in place. Irreversible components
 * hold float bit patterns in their int32_t buffers until the level shift turns them into integers.
 * The first error ends the chain. High-throughput tiles leave this path at the start and are only
 * parsed and checked.
 */
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

#include "pdfrender/jpx/dwt.h"
#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/ht_check.h"
#include "pdfrender/jpx/mct.h"
#include "pdfrender/jpx/t1.h"
#include "pdfrender/jpx/t2.h"
#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr uint64_t kMaxTileCompSamples = uint64_t{1} << 31;

// The largest resolution kept after reduction: with 6 resolutions and a reduction of 2 it is
// resolutions[3]. Its area sets the size of the component's buffer and its width the row stride.
const TcdResolution& Top(const TcdTilecomp& tc) {
  return tc.resolutions.at(tc.minimum_num_resolutions - 1);
}

// Needs x1 >= x0 and y1 >= y0, as a negative difference would become a huge unsigned value. Each
// side is widened before the product, so 65536 × 65536 gives 2^32 and not 0.
uint64_t Samples(const TcdResolution& r) { return uint64_t(r.x1 - r.x0) * uint64_t(r.y1 - r.y0); }

int32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Adds the shift in 32 bits with wrap-around and clamps to [lo, hi]. A sample is a 32-bit value,
// so bounds past that range never bind and clamping to their 32-bit part gives the same result.
void ShiftIntegers(int32_t* row, size_t w, uint32_t shift, int64_t lo, int64_t hi) {
  int32_t lo32 = Clamp(lo, INT32_MIN, INT32_MAX), hi32 = Clamp(hi, INT32_MIN, INT32_MAX);
  for (size_t x = 0; x < w; ++x) {
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(row[x]) + shift);
    row[x] = std::clamp(v, lo32, hi32);
  }
}

// Rounds float samples to the nearest integer, ties to even, adds the shift and clamps.
void ShiftFloats(int32_t* row, size_t w, int64_t shift, int64_t lo, int64_t hi) {
  // Adding and taking away 1.5 × 2^52 leaves a double below 2^51 in magnitude rounded to an
  // integer in the current rounding mode, as nearbyint does, without a library call per sample
  // (the build never lets the compiler reassociate floating-point sums).
  constexpr double kRound = 6755399441055744.0;
  for (size_t x = 0; x < w; ++x) {
    float f = std::bit_cast<float>(row[x]);
    // NaN must be caught first: both range tests below are false for it, and it would reach the
    // conversion to int64_t, which is undefined for NaN.
    if (std::isnan(f)) {
      row[x] = static_cast<int32_t>(lo);
    } else if (f > 2147483648.0f) {
      row[x] = static_cast<int32_t>(hi);
    } else if (f < -2147483648.0f) {
      row[x] = static_cast<int32_t>(lo);
    } else {
      // With a shift of 128, 2.5 rounds to 2 and gives 130, while 3.5 rounds to 4 and gives 132.
      // The sum is made in 64 bits, so it cannot overflow before the clamp.
      double rounded = (static_cast<double>(f) + kRound) - kRound;
      row[x] = Clamp(static_cast<int64_t>(rounded) + shift, lo, hi);
    }
  }
}

// Calls fn(code-block, band, tile component, tccp, resolution) for each code-block of the tile's
// decoded resolutions; the first false ends it with the corrupt code-block error.
template <typename Fn>
base::Result<void> EachCblk(TcdTile& tile, const Tcp& tcp, Fn&& fn) {
  for (uint32_t c = 0; c < tile.numcomps; ++c) {
    TcdTilecomp& tc = tile.comps[c];
    const Tccp& tccp = tcp.tccps.at(c);
    for (uint32_t r = 0; r < tc.minimum_num_resolutions; ++r) {
      TcdResolution& res = tc.resolutions[r];
      for (uint32_t b = 0; b < res.numbands; ++b) {
        const TcdBand& band = res.bands[b];
        for (const TcdPrecinct& p : band.precincts) {
          for (const TcdCblkDec& cblk : p.cblks) {
            if (!fn(cblk, band, tc, tccp, r)) return Corrupt("code block cannot be decoded");
          }
        }
      }
    }
  }
  return {};
}

}  // namespace

Tcd::~Tcd() = default;

base::Result<void> Tcd::SizeBuffers() {
  for (TcdTilecomp& tc : tile.comps) {
    const TcdResolution& top = Top(tc);
    uint64_t w = uint64_t(top.x1 - top.x0), h = uint64_t(top.y1 - top.y0);
    if (w * h > kMaxTileCompSamples) {
      return Unsupported(fmt::format("tile component of {}×{}", w, h));
    }
    tc.data.resize(w * h);
  }
  return {};
}

base::Result<void> Tcd::T1Decode() {
  // Made on first use and kept for later tiles, so a Tcd that meets only high-throughput tiles
  // never makes one.
  if (!t1_) t1_ = std::make_unique<T1>();
  return EachCblk(
      tile, *tcp,
      [&](const TcdCblkDec& cblk, const TcdBand& band, TcdTilecomp& tc, const Tccp& tccp,
          uint32_t r) { return t1_->DecodeCblkInto(cblk, band, tc, tccp, r); });
}

base::Result<void> Tcd::CheckHighThroughput(std::span<const uint8_t> data) {
  // Set before tier-2 runs, so the flag holds even when this call returns an error.
  high_throughput = true;
  TAVRY_RETURN_IF_ERROR(T2Decode(*this, data));
  std::vector<uint8_t> scratch;
  return EachCblk(
      tile, *tcp,
      [&](const TcdCblkDec& cblk, const TcdBand&, TcdTilecomp&, const Tccp& tccp, uint32_t) {
        return (tccp.cblksty & kCblkStyHT) == 0 || HtBlockPlausible(cblk, tccp.roishift, scratch);
      });
}

base::Result<void> Tcd::DwtDecodeAll() {
  for (uint32_t c = 0; c < tile.numcomps; ++c) {
    TcdTilecomp& tc = tile.comps[c];
    // resno_decoded is an index that LayTileComp resets to 0, so the count of resolutions is one
    // more: index 2 means 3.
    uint32_t levels = image->comps[c].resno_decoded + 1;
    bool ok = tcp->tccps.at(c).qmfbid == 1 ? DwtDecode(tc, levels) : DwtDecodeReal(tc, levels);
    if (!ok) return Corrupt("wavelet decoding failed");
  }
  return {};
}

base::Result<void> Tcd::MctDecode() {
  if (tcp->mct == 0 || tile.numcomps < 3) return {};
  TcdTilecomp* c = tile.comps.data();
  uint64_t n = Samples(Top(c[0]));
  for (uint32_t i = 1; i < 3; ++i) {
    // The ranges below index all three buffers with offsets counted from component 0, so a smaller
    // second or third component would be overrun.
    if (c[i].minimum_num_resolutions != c[0].minimum_num_resolutions ||
        image->comps[i].resno_decoded != image->comps[0].resno_decoded || Samples(Top(c[i])) != n) {
      return Corrupt("tiles don't all have the same dimension");
    }
  }
  bool reversible = tcp->tccps.at(0).qmfbid == 1;
  ParallelRanges(n, [&](size_t start, size_t end) {
    std::span<int32_t> y0(c[0].data.data() + start, end - start);
    std::span<int32_t> y1(c[1].data.data() + start, end - start);
    std::span<int32_t> y2(c[2].data.data() + start, end - start);
    if (!reversible) {
      MctDecodeReal(y0, y1, y2);
      return;
    }
    for (size_t i = 0; i < y0.size(); ++i) {
      // In 32 bits with wrap-around, as damaged data may overflow.
      uint32_t u1 = static_cast<uint32_t>(y1[i]), u2 = static_cast<uint32_t>(y2[i]);
      // The sum is signed again before the shift so that it rounds down: y0 = 5, y1 = −3, y2 = 0
      // gives −3 >> 2 = −1, g = 6 and the samples 6, 6, 3.
      uint32_t g =
          static_cast<uint32_t>(y0[i]) - static_cast<uint32_t>(static_cast<int32_t>(u1 + u2) >> 2);
      y0[i] = static_cast<int32_t>(u2 + g);
      y1[i] = static_cast<int32_t>(g);
      y2[i] = static_cast<int32_t>(u1 + g);
    }
  });
  return {};
}

void Tcd::DcLevelShift() {
  for (uint32_t c = 0; c < tile.numcomps; ++c) {
    TcdTilecomp& tc = tile.comps[c];
    const ImageComp& ic = image->comps[c];
    const Tccp& tccp = tcp->tccps.at(c);
    const TcdResolution& res = tc.resolutions.at(ic.resno_decoded);
    size_t w = static_cast<size_t>(res.x1 - res.x0), h = static_cast<size_t>(res.y1 - res.y0);
    // An empty area has nothing to shift, and h − 1 in the check below would wrap for h = 0.
    if (w == 0 || h == 0) continue;
    size_t stride = static_cast<size_t>(Top(tc).x1 - Top(tc).x0);
    // The area shifted may be smaller than the buffer, whose rows stay `stride` apart. The last
    // row needs only w samples: 50 × 35 in a stride of 100 ends at 34 × 100 + 50 = 3450.
    guard::Check(w <= stride && (h - 1) * stride + w <= tc.data.size(), "level shift area");
    // For 8 bits the range is −128 to 127 when signed and 0 to 255 when not.
    int64_t lo = ic.sgnd ? -(int64_t{1} << (ic.prec - 1)) : 0;
    int64_t hi = ic.sgnd ? (int64_t{1} << (ic.prec - 1)) - 1 : (int64_t{1} << ic.prec) - 1;
    int64_t shift = tccp.dc_level_shift;
    bool reversible = tccp.qmfbid == 1;
    ParallelRanges(h, [&](size_t y0, size_t y1) {
      for (size_t y = y0; y < y1; ++y) {
        int32_t* row = &tc.data[y * stride];
        if (reversible) {
          ShiftIntegers(row, w, static_cast<uint32_t>(shift), lo, hi);
        } else {
          ShiftFloats(row, w, shift, lo, hi);
        }
      }
    });
  }
}

base::Result<void> Tcd::DecodeTile(std::span<const uint8_t> data) {
  if (cp->ht_capability || UsesHighThroughput(*tcp)) return CheckHighThroughput(data);
  TAVRY_RETURN_IF_ERROR(SizeBuffers());
  TAVRY_RETURN_IF_ERROR(T2Decode(*this, data));
  TAVRY_RETURN_IF_ERROR(T1Decode());
  TAVRY_RETURN_IF_ERROR(DwtDecodeAll());
  // The component transform must come before the level shift, which clamps to the sample range and
  // ends the float form.
  TAVRY_RETURN_IF_ERROR(MctDecode());
  DcLevelShift();
  return {};
}

}  // namespace tavry::pdfrender::jpx
