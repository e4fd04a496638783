/*
 * Builds the tree of one tile in two passes that share one TileBudget. The first works out the
 * area of each tile component and resolution and charges their precincts; the second computes the
 * same grids again and makes bands, precincts and code-blocks, charging the code-blocks precinct
 * by precinct. Arrays are resized and not remade, so elements left from an earlier tile have to be
 * overwritten or cleared before use. Coordinates are worked out in 64 bits and narrowed to int32_t
 * when stored.
 */
#include <algorithm>
#include <cmath>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"
#include "pdfrender/jpx/t1.h"
#include "pdfrender/jpx/tcd.h"

namespace tavry::pdfrender::jpx {
namespace {

// Applies on its own to the precincts of one resolution and to the code-blocks of one precinct;
// TileBudget counts the whole tile.
constexpr uint64_t kMaxPerLevel = uint64_t{1} << 24;

// ceil(a / 2^n) as (a + 2^n − 1) >> n in 64 bits.
int64_t CeilPow2(int64_t a, uint32_t n) { return (a + (int64_t{1} << n) - 1) >> n; }
// Rounds up only for a >= 0 and b > 0: 99 / 255 becomes 353 / 255 = 1. TileRange has already
// refused negative tile coordinates.
int64_t CeilDiv64(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

// What one tile's tree may take: counted before each array is sized.
struct TileBudget {
  uint64_t max_bytes;
  uint64_t structures = 0;
  uint64_t bytes = 0;

  // Must be called before the storage it counts is made. Totals run on over the whole tile, and
  // the count is tested first, so a call that breaks both limits reports the count.
  base::Result<void> Charge(uint64_t count, uint64_t each_bytes) {
    structures += count;
    bytes += count * each_bytes;
    if (structures > kMaxTileStructures) {
      return Unsupported(fmt::format("{} precincts and code blocks in a tile", structures));
    }
    if (bytes > max_bytes) {
      return Unsupported(fmt::format("tile structure of {} bytes exceeds the limit", bytes));
    }
    return {};
  }
};

namespace {

// The precinct grid of a resolution and the code-block groups of its bands.
struct Grid {
  int64_t start_x = 0, start_y = 0;
  uint32_t pw = 0, ph = 0;
  int64_t group_x = 0, group_y = 0;  // origin of the code-block groups
  uint32_t gexp_x = 0, gexp_y = 0;
  uint32_t xcb = 0, ycb = 0;
};

base::Result<void> LayPrecinctGrid(const TcdResolution& res, const Tccp& tccp, uint32_t resno,
                                   Grid& g) {
  uint32_t pdx = tccp.prcw[resno], pdy = tccp.prch[resno];
  auto span = [](int32_t lo, int32_t hi, uint32_t e, int64_t* start, uint32_t* count) -> bool {
    int64_t s = 0, end = 0;
    if (e < 32) {
      // Rounds the range outward to multiples of 2^e: 10 to 100 with e = 6 becomes 0 to 128, two
      // precincts. An empty range such as 1 to 1 would also round out to a whole cell, which is
      // why the count tests lo == hi.
      s = (int64_t{lo} >> e) << e;
      end = CeilPow2(hi, e) << e;
    }
    // Rounding up can pass the int32_t range though hi does not: hi = 2^31 − 1 with e = 15 ends at
    // 2^31.
    if (end > INT32_MAX) return false;
    *start = s;
    *count = lo == hi ? 0 : static_cast<uint32_t>((end - s) >> e);
    return true;
  };
  if (!span(res.x0, res.x1, pdx, &g.start_x, &g.pw) ||
      !span(res.y0, res.y1, pdy, &g.start_y, &g.ph)) {
    return Corrupt("integer overflow");
  }
  if (g.pw != 0 && UINT32_MAX / g.pw < g.ph) {
    return Corrupt("size of tile data exceeds system limits");
  }
  uint64_t n = uint64_t{g.pw} * g.ph;
  if (n > kMaxPerLevel) return Unsupported(fmt::format("{} precincts", n));
  // The single band of resolution 0 has the resolution's own sampling, so groups equal precincts.
  // The bands above have half of it in each direction, so a 64 × 64 precinct (exponent 6) covers a
  // 32 × 32 group in each band.
  if (resno == 0) {
    g.group_x = g.start_x;
    g.group_y = g.start_y;
    g.gexp_x = pdx;
    g.gexp_y = pdy;
  } else {
    g.group_x = (g.start_x + 1) >> 1;
    g.group_y = (g.start_y + 1) >> 1;
    g.gexp_x = pdx - 1;
    g.gexp_y = pdy - 1;
  }
  // A code-block never spans two groups: a nominal width exponent of 6 in a group of exponent 5
  // gives blocks 32 wide.
  g.xcb = std::min(g.gexp_x, tccp.cblkw);
  g.ycb = std::min(g.gexp_y, tccp.cblkh);
  return {};
}

base::Result<void> InitPrecinct(TcdPrecinct& p, const Grid& g, TileBudget& budget) {
  auto span = [](int32_t lo, int32_t hi, uint32_t e, int64_t* start) -> uint32_t {
    *start = (int64_t{lo} >> e) << e;
    int64_t end = CeilPow2(hi, e) << e;
    // A precinct that its band does not reach can have its end before its start; the test gives 0
    // there and not a wrapped difference.
    return end > *start ? static_cast<uint32_t>((end - *start) >> e) : 0;
  };
  int64_t sx = 0, sy = 0;
  p.cw = span(p.x0, p.x1, g.xcb, &sx);
  p.ch = span(p.y0, p.y1, g.ycb, &sy);
  if (p.cw != 0 && UINT32_MAX / p.cw < p.ch) return Corrupt("too many code blocks");
  uint64_t n = uint64_t{p.cw} * p.ch;
  if (n > kMaxPerLevel) return Unsupported(fmt::format("{} code blocks", n));
  // Charged before the trees and the array are made. The two tag nodes stand for the block's
  // leaves in incltree and imsbtree.
  TAVRY_RETURN_IF_ERROR(budget.Charge(n, sizeof(TcdCblkDec) + 2 * sizeof(TagNode)));
  p.incltree.Init(p.cw, p.ch);
  p.imsbtree.Init(p.cw, p.ch);
  p.cblks.resize(n);
  for (uint64_t m = 0; m < n; ++m) {
    TcdCblkDec& c = p.cblks[m];
    // resize keeps blocks of an earlier tile, whose chunks would still point into that tile's
    // data.
    c.Clear();
    // Blocks run row by row: with cw = 2 and 32 × 32 blocks, m = 3 lies at (sx + 32, sy + 32). The
    // grid starts at or before the precinct, so the outer blocks are then cut to its edges.
    int64_t cx = sx + static_cast<int64_t>(m % p.cw << g.xcb);
    int64_t cy = sy + static_cast<int64_t>(m / p.cw << g.ycb);
    c.x0 = static_cast<int32_t>(std::max<int64_t>(cx, p.x0));
    c.y0 = static_cast<int32_t>(std::max<int64_t>(cy, p.y0));
    c.x1 = static_cast<int32_t>(std::min<int64_t>(cx + (int64_t{1} << g.xcb), p.x1));
    c.y1 = static_cast<int32_t>(std::min<int64_t>(cy + (int64_t{1} << g.ycb), p.y1));
  }
  return {};
}

void SetQuantisation(TcdBand& band, const Tccp& tccp, uint32_t prec, uint32_t k) {
  const StepSize& ss = tccp.stepsizes.at(k);
  int gain = 0;
  // Only the reversible filter has a gain: 0 for band 0, 1 for bands 1 and 2, 2 for band 3. With
  // mant 0, expn 8 and 8-bit samples the steps are 1, 2, 2 and 4.
  if (tccp.qmfbid == 1) gain = band.bandno == 0 ? 0 : band.bandno == 3 ? 2 : 1;
  double step = (1.0 + ss.mant / 2048.0) * std::ldexp(1.0, gain + static_cast<int>(prec) - ss.expn);
  band.stepsize = static_cast<float>(step);
  band.numbps = ss.expn + static_cast<int32_t>(tccp.numgbits) - 1;
}

// A band above resolution 0 takes its area from the tile component at decomposition `level`.
base::Result<void> InitBand(TcdBand& band, const TcdTilecomp& tc, const Grid& g, uint32_t level,
                            bool lowest, TileBudget& budget) {
  // Bit 0 of bandno marks the horizontal high-pass half and bit 1 the vertical one. At level 0, 99
  // columns from 0 split into 49 for band 1 and 50 for band 2. For the lowest band the caller has
  // already set the area.
  if (!lowest) {
    int64_t xo = band.bandno & 1, yo = band.bandno >> 1;
    band.x0 = static_cast<int32_t>(CeilPow2(tc.x0 - (xo << level), level + 1));
    band.y0 = static_cast<int32_t>(CeilPow2(tc.y0 - (yo << level), level + 1));
    band.x1 = static_cast<int32_t>(CeilPow2(tc.x1 - (xo << level), level + 1));
    band.y1 = static_cast<int32_t>(CeilPow2(tc.y1 - (yo << level), level + 1));
  }
  uint64_t n = uint64_t{g.pw} * g.ph;  // charged when the resolutions were laid out
  band.precincts.resize(n);
  for (uint64_t m = 0; m < n; ++m) {
    TcdPrecinct& p = band.precincts[m];
    int64_t gx = g.group_x + static_cast<int64_t>(m % g.pw << g.gexp_x);
    int64_t gy = g.group_y + static_cast<int64_t>(m / g.pw << g.gexp_y);
    p.x0 = static_cast<int32_t>(std::max<int64_t>(gx, band.x0));
    p.y0 = static_cast<int32_t>(std::max<int64_t>(gy, band.y0));
    p.x1 = static_cast<int32_t>(std::min<int64_t>(gx + (int64_t{1} << g.gexp_x), band.x1));
    p.y1 = static_cast<int32_t>(std::min<int64_t>(gy + (int64_t{1} << g.gexp_y), band.y1));
    TAVRY_RETURN_IF_ERROR(InitPrecinct(p, g, budget));
  }
  return {};
}

// One tile coordinate range: [max(origin, lo), min(origin + size, hi)) with the origin wrapping
// and the end saturating in 32 bits; false when it is empty or past 2^31 − 1.
bool TileRange(uint32_t t0, uint32_t index, uint32_t size, uint32_t lo, uint32_t hi, int32_t* out0,
               int32_t* out1) {
  // Tile 1 with size 64 in an image 100 wide starts at 64, and its end of 128 is cut to 100. The
  // end is summed in 64 bits so that a huge tile size saturates and does not wrap below the start.
  uint32_t origin = t0 + index * size;
  uint64_t end = uint64_t{t0} + uint64_t{index} * size + size;
  uint32_t a = std::max(origin, lo);
  uint32_t b = std::min(end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end), hi);
  *out0 = static_cast<int32_t>(a);
  *out1 = static_cast<int32_t>(b);
  // Values past 2^31 − 1 turn negative in the casts. A start >= 0 and an end above it rule that
  // out for both.
  return *out0 >= 0 && *out1 > *out0;
}

}  // namespace

void TcdCblkDec::Clear() {
  // Segments are reset in place and stay in the array, so segs.size() does not tell how many are
  // in use; the counters below do, and they restart at 0.
  for (TcdSeg& s : segs) s = TcdSeg{};
  chunks.clear();
  x0 = y0 = x1 = y1 = 0;
  mb = numbps = numlenbits = numnewpasses = numsegs = real_num_segs = totalpasses = 0;
  spilling = false;
  spill = TcdSeg{};
  spill_len = 0;
}

Tcd::Tcd(Image* img, Cp* coding, uint64_t max_structure)
    : image(img),
      cp(coding),
      win_x0(img->x0),
      win_y0(img->y0),
      win_x1(img->x1),
      win_y1(img->y1),
      max_structure_(max_structure) {
  // The component count is fixed here, so the image must have its components before the decoder is
  // made.
  tile.numcomps = static_cast<uint32_t>(img->comps.size());
  tile.comps.resize(tile.numcomps);
}

base::Result<void> Tcd::LayTileComp(uint32_t c, TileBudget& budget) {
  image->comps[c].resno_decoded = 0;
  TcdTilecomp& tc = tile.comps[c];
  const ImageComp& ic = image->comps[c];
  const Tccp& tccp = tcp->tccps.at(c);
  tc.x0 = static_cast<int32_t>(CeilDiv64(tile.x0, ic.dx));
  tc.y0 = static_cast<int32_t>(CeilDiv64(tile.y0, ic.dy));
  tc.x1 = static_cast<int32_t>(CeilDiv64(tile.x1, ic.dx));
  tc.y1 = static_cast<int32_t>(CeilDiv64(tile.y1, ic.dy));
  tc.compno = c;
  tc.numresolutions = tccp.numresolutions;
  // Keeps at least one resolution; otherwise the unsigned subtraction below would wrap.
  guard::Check(cp->reduce < tccp.numresolutions, "reduction past the resolutions");
  tc.minimum_num_resolutions = tccp.numresolutions - cp->reduce;
  tc.resolutions.resize(tccp.numresolutions);
  for (uint32_t r = 0; r < tccp.numresolutions; ++r) {
    TcdResolution& res = tc.resolutions[r];
    // The number of halvings below full size: with 6 resolutions, r = 0 has level 5 and r = 5 has
    // level 0.
    uint32_t level = tccp.numresolutions - 1 - r;
    res.x0 = static_cast<int32_t>(CeilPow2(tc.x0, level));
    res.y0 = static_cast<int32_t>(CeilPow2(tc.y0, level));
    res.x1 = static_cast<int32_t>(CeilPow2(tc.x1, level));
    res.y1 = static_cast<int32_t>(CeilPow2(tc.y1, level));
    Grid g;
    TAVRY_RETURN_IF_ERROR(LayPrecinctGrid(res, tccp, r, g));
    res.pw = g.pw;
    res.ph = g.ph;
    res.numbands = r == 0 ? 1 : 3;
    // Each band holds its own precinct array, hence the factor numbands. Resolutions dropped by
    // the reduction are charged too, since their tree is also built.
    TAVRY_RETURN_IF_ERROR(budget.Charge(uint64_t{g.pw} * g.ph * res.numbands, sizeof(TcdPrecinct)));
  }
  return {};
}

base::Result<void> Tcd::InitDecodeTile(uint32_t number) {
  guard::Check(number < cp->tcps.size() && cp->tw != 0, "tile number past the tiles");
  tileno = number;
  tcp = &cp->tcps[number];
  // Tiles are numbered row by row: in a grid 3 wide, tile 5 is column 2 of row 1.
  uint32_t p = number % cp->tw, q = number / cp->tw;
  if (!TileRange(cp->tx0, p, cp->tdx, image->x0, image->x1, &tile.x0, &tile.x1)) {
    return Corrupt("tile X coordinates are not supported");
  }
  if (!TileRange(cp->ty0, q, cp->tdy, image->y0, image->y1, &tile.y0, &tile.y1)) {
    return Corrupt("tile Y coordinates are not supported");
  }
  TileBudget budget{max_structure_};
  // The precincts of every resolution are counted first, so that a tile asking for millions of
  // them is refused before any storage is made for it.
  for (uint32_t c = 0; c < tile.numcomps; ++c) {
    TAVRY_RETURN_IF_ERROR(LayTileComp(c, budget));
  }
  for (uint32_t c = 0; c < tile.numcomps; ++c) {
    TcdTilecomp& tc = tile.comps[c];
    const Tccp& tccp = tcp->tccps.at(c);
    // Runs on across resolutions: entry 0 is for resolution 0, entries 1 to 3 for resolution 1, 4
    // to 6 for resolution 2.
    uint32_t k = 0;  // the quantisation entry of the next band
    for (uint32_t r = 0; r < tc.numresolutions; ++r) {
      TcdResolution& res = tc.resolutions[r];
      uint32_t level = tc.numresolutions - 1 - r;
      Grid g;
      TAVRY_RETURN_IF_ERROR(LayPrecinctGrid(res, tccp, r, g));
      for (uint32_t b = 0; b < res.numbands; ++b, ++k) {
        TcdBand& band = res.bands[b];
        band.bandno = r == 0 ? 0 : b + 1;
        if (r == 0) {
          band.x0 = res.x0;
          band.y0 = res.y0;
          band.x1 = res.x1;
          band.y1 = res.y1;
        }
        SetQuantisation(band, tccp, image->comps[c].prec, k);
        TAVRY_RETURN_IF_ERROR(InitBand(band, tc, g, level, r == 0, budget));
      }
    }
  }
  return {};
}

}  // namespace tavry::pdfrender::jpx
