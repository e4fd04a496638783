/*
 * Walks the packets of a tile in progression order and collects, for each code-block, the segments
 * that tier-1 decodes. T2Decode hands each packet to OnPacket, which reads the header, then
 * follows the lengths it announced through the packet body. The two steps communicate through the
 * code-blocks: the header leaves new passes and lengths in the segments, and the body step
 * consumes them in the same band and code-block order. Packets that are not wanted are still
 * parsed, because the position and coding state of later ones depend on them.
 */
#include "pdfrender/jpx/t2.h"

#include <algorithm>
#include <bit>

#include "pdfrender/jpx/errors.h"
#include "pdfrender/jpx/j2k.h"
#include "pdfrender/jpx/pi.h"

namespace tavry::pdfrender::jpx {
namespace {

constexpr uint32_t kCblkStyBypass = 1;
constexpr uint32_t kCblkStyTermAll = 4;
constexpr uint32_t kCblkStyHT = 0x40;

// The reading position in one tile. Packet bodies advance offset, PPT headers advance ppt_offset;
// the position in the PPM data is kept in tcd.ppm_offset instead and so outlives this struct.
struct T2 {
  Tcd& tcd;
  std::span<const uint8_t> data;
  size_t offset = 0;
  size_t ppt_offset = 0;
  std::vector<bool> first_pass_failed;
};

// Header and body must visit the same bands in the same order, so both go through here. The first
// error ends the walk.
template <typename Fn>
base::Result<void> ForBands(TcdResolution& res, Fn&& fn) {
  for (uint32_t b = 0; b < res.numbands; ++b) {
    if (res.bands[b].IsEmpty()) continue;
    TAVRY_RETURN_IF_ERROR(fn(res.bands[b]));
  }
  return {};
}

// Maps the decoding window to component, then to band coordinates, and tests it against the
// precinct. The margin widens the window by the neighbouring samples that wavelet synthesis draws
// on, one more for the irreversible filter.
bool AreaOfInterest(const Tcd& tcd, uint32_t compno, uint32_t resno, const TcdBand& band,
                    const TcdPrecinct& p) {
  const TcdTilecomp& tc = tcd.tile.comps[compno];
  const ImageComp& ic = tcd.image->comps[compno];
  int64_t margin = tcd.tcp->tccps[compno].qmfbid == 1 ? 2 : 3;
  int64_t cx0 = std::max<int64_t>(tc.x0, CeilDiv(tcd.win_x0, ic.dx));
  int64_t cy0 = std::max<int64_t>(tc.y0, CeilDiv(tcd.win_y0, ic.dy));
  int64_t cx1 = std::min<int64_t>(tc.x1, CeilDiv(tcd.win_x1, ic.dx));
  int64_t cy1 = std::min<int64_t>(tc.y1, CeilDiv(tcd.win_y1, ic.dy));
  // Counts the decomposition levels down to the band. With 6 resolutions, resno 5 gives 1, while
  // resno 1 and resno 0 both give 5.
  uint32_t nb = resno == 0 ? tc.numresolutions - 1 : tc.numresolutions - resno;
  int64_t ox = band.bandno & 1, oy = band.bandno >> 1;
  // Rounds (v - off) / 2^nb up. With nb 1, v 101 maps to 51 in a low-pass direction and to 50 in a
  // high-pass one. With nb 0 the band is the component itself, and the shift by nb - 1 would be
  // invalid.
  auto to_band = [&](int64_t v, int64_t o) -> int64_t {
    if (nb == 0) return v;
    int64_t off = o << (nb - 1);
    if (v <= off) return 0;
    return (v - off + (int64_t{1} << nb) - 1) >> nb;
  };
  int64_t bx0 = std::max<int64_t>(0, to_band(cx0, ox) - margin);
  int64_t by0 = std::max<int64_t>(0, to_band(cy0, oy) - margin);
  int64_t bx1 = std::min<int64_t>(UINT32_MAX, to_band(cx1, ox) + margin);
  int64_t by1 = std::min<int64_t>(UINT32_MAX, to_band(cy1, oy) + margin);
  return p.x0 < bx1 && p.y0 < by1 && p.x1 > bx0 && p.y1 > by0;
}

// The segment the next passes of `c` go to when its last one is full. Segments that begin past
// the passes a code-block can decode go to the spill segment, which is read and never kept: an
// encoder may write more passes than the bit-planes hold (tier-1 stops at the last bit-plane), and
// keeping them would let 65,535 layers grow a code-block without bound.
TcdSeg& NextSeg(TcdCblkDec& c, uint32_t* segno, uint32_t passes, uint32_t cblksty) {
  if (!c.spilling && passes < kMaxPasses) {
    InitSeg(c, ++*segno, cblksty, false);
    return c.segs[*segno];
  }
  // The previous capacity is read before the spill segment is cleared, so that capacities keep
  // alternating in bypass mode; they decide how many length fields the header holds.
  uint32_t prev = c.spilling ? c.spill.maxpasses : c.segs.at(*segno).maxpasses;
  c.spilling = true;
  c.spill = TcdSeg{};
  c.spill.maxpasses = SegCapacity(cblksty, false, prev);
  return c.spill;
}

// One code-block's part of a present packet header.
base::Result<void> ReadCblkHeader(Bio& bio, TcdCblkDec& c, TcdPrecinct& p, uint32_t j,
                                  const TcdBand& band, uint32_t layno, uint32_t cblksty) {
  bool included = c.numsegs != 0 ? bio.Read(1) != 0
                                 : p.incltree.Decode(bio, j, static_cast<int32_t>(layno) + 1);
  c.numnewpasses = 0;
  c.spill_len = 0;
  if (!included) return {};
  if (c.numsegs == 0) {
    int32_t i = 0;
    // Mb is at most 37 + 7 guard bits; a tree that never settles is damaged data.
    while (!p.imsbtree.Decode(bio, j, i)) {
      if (++i > 74) return Corrupt("invalid zero bit-planes");
    }
    c.mb = static_cast<uint32_t>(band.numbps);
    // If the loop stops at i 3 and the band has 10 bit-planes, 8 remain. The result can be
    // negative; it wraps in the unsigned field, and DecodeCblk casts it back to int32_t.
    c.numbps = static_cast<uint32_t>(band.numbps + 1 - i);
    // This width lasts across packets: 1 bits in later headers add to it, and it starts again at 3
    // just on first inclusion.
    c.numlenbits = 3;
    c.totalpasses = 0;
    c.spilling = false;
  }
  uint32_t n = GetNumPasses(bio);
  while (bio.Read(1) != 0) ++c.numlenbits;
  uint32_t passes = c.totalpasses;
  c.totalpasses = SatAdd(passes, n);
  uint32_t segno = 0;
  TcdSeg* s;
  if (c.numsegs == 0) {
    InitSeg(c, 0, cblksty, true);
    s = &c.segs[0];
  } else {
    segno = c.numsegs - 1;
    s = c.spilling ? &c.spill : &c.segs.at(segno);
    if (s->numpasses == s->maxpasses) s = &NextSeg(c, &segno, passes, cblksty);
  }
  for (;;) {
    if ((cblksty & kCblkStyHT) != 0) {
      s->numnewpasses = s == &c.segs[0] ? 1 : n;
    } else {
      s->numnewpasses = std::min(s->maxpasses - s->numpasses, n);
    }
    // The length field grows by the floor of log2 of the pass count: 5 passes with numlenbits 3
    // are read with 3 + 2 = 5 bits.
    uint32_t bits = c.numlenbits + (s->numnewpasses == 0 ? 0 : std::bit_width(s->numnewpasses) - 1);
    if (bits > 32) return Corrupt("invalid bit number {} in opj_t2_read_packet_header()", bits);
    s->newlen = bio.Read(bits);
    // A kept segment's numpasses is advanced later, by KeptData. The spill segment never gets
    // there, so its count must move here for the test for a full segment to work.
    if (s == &c.spill) {
      s->numpasses += s->numnewpasses;
      c.spill_len += s->newlen;
    } else {
      c.numnewpasses += s->numnewpasses;
    }
    passes += s->numnewpasses;
    n -= std::min(n, s->numnewpasses);
    if (n == 0) break;
    s = &NextSeg(c, &segno, passes, cblksty);
  }
  return {};
}

// Returns the bytes consumed from the packet data and whether the packet is present.
base::Result<std::pair<size_t, bool>> ReadPacketHeader(T2& t2, const PacketIterator& pi,
                                                       std::span<const uint8_t> d) {
  Tcd& tcd = t2.tcd;
  Tcp& tcp = *tcd.tcp;
  TcdResolution& res = tcd.tile.comps[pi.compno].resolutions[pi.resno];
  // Layer 0 opens a precinct, so its tag trees and segment counts start afresh; numsegs 0 is what
  // marks a code-block as not yet included.
  if (pi.layno == 0) {
    TAVRY_RETURN_IF_ERROR(ForBands(res, [&](TcdBand& band) -> base::Result<void> {
      if (pi.precno >= band.precincts.size()) return Corrupt("invalid precinct");
      TcdPrecinct& p = band.precincts[pi.precno];
      p.incltree.Reset();
      p.imsbtree.Reset();
      for (TcdCblkDec& c : p.cblks) c.numsegs = c.real_num_segs = 0;
      return {};
    }));
  }
  size_t sop = 0;
  // The marker is optional even when announced, so it is passed over only if found. It stands in
  // the tile data even when the header itself comes from PPM or PPT data.
  if ((tcp.csty & kCstySop) != 0 && d.size() >= 6 && d[0] == 0xFF && d[1] == 0x91) sop = 6;
  std::span<const uint8_t> src;
  size_t* src_offset = nullptr;
  if (tcd.cp->ppm) {
    src = tcd.cp->ppm_data;
    src_offset = &tcd.ppm_offset;
  } else if (tcp.ppt) {
    src = tcp.ppt_data;
    src_offset = &t2.ppt_offset;
  }
  std::span<const uint8_t> header =
      src_offset != nullptr ? src.subspan(std::min(*src_offset, src.size())) : d.subspan(sop);
  Bio bio(header);
  bool present = bio.Read(1) != 0;
  uint32_t cblksty = tcp.tccps[pi.compno].cblksty;
  if (present) {
    TAVRY_RETURN_IF_ERROR(ForBands(res, [&](TcdBand& band) -> base::Result<void> {
      TcdPrecinct& p = band.precincts.at(pi.precno);
      // Charged before the code-blocks are read, so the work limit takes effect ahead of the work.
      tcd.budget -= static_cast<int64_t>(p.cblks.size());
      if (tcd.budget < 0) return ErrWorkLimit;
      for (uint32_t j = 0; j < p.cblks.size(); ++j) {
        TAVRY_RETURN_IF_ERROR(ReadCblkHeader(bio, p.cblks[j], p, j, band, pi.layno, cblksty));
      }
      return {};
    }));
  }
  size_t len = bio.BytesRead();
  // A header that ends in 0xFF is followed by a stuffed byte, which belongs to it.
  if (len > 0 && header[len - 1] == 0xFF) {
    if (len < header.size()) {
      ++len;
    } else if (present) {
      return Corrupt("bad packet header alignment");
    }
  }
  if ((tcp.csty & kCstyEph) != 0) {
    if (header.size() - len < 2) return Corrupt("not enough space for expected EPH marker");
    if (header[len] != 0xFF || header[len + 1] != 0x92) return Corrupt("expected EPH marker");
    len += 2;
  }
  if (present && len == 0) return Corrupt("empty packet header");
  size_t consumed = sop;
  if (src_offset != nullptr) {
    *src_offset += len;
  } else {
    consumed += len;
  }
  return std::make_pair(consumed, present);
}

base::Error TooLong(bool skip, size_t size) {
  return skip ? Corrupt("skip: segment too long with max {} for codeblock", size)
              : Corrupt("read: segment too long with max {} for codeblock", size);
}

// The kept segments a packet adds to `c`, from data offset *sum on; attached unless `skip`.
base::Result<void> KeptData(TcdCblkDec& c, std::span<const uint8_t> d, bool skip, size_t* sum) {
  if (c.numnewpasses == 0) return {};
  uint32_t segno;
  if (c.numsegs == 0) {
    c.numsegs = 1;
    segno = 0;
  } else {
    segno = c.numsegs - 1;
    if (c.segs.at(segno).numpasses == c.segs[segno].maxpasses) segno = c.numsegs++;
  }
  for (;;) {
    TcdSeg& s = c.segs.at(segno);
    if (s.newlen > d.size() - *sum) return TooLong(skip, d.size());
    // A skipped packet still advances numpasses and numsegs below, which later headers rely on.
    // The real_ counts and len cover attached data alone, and tier-1 works from those.
    if (!skip) {
      c.chunks.push_back(d.subspan(*sum, s.newlen));
      s.len += s.newlen;
      s.real_num_passes = s.numpasses + s.numnewpasses;
    }
    s.numpasses += s.numnewpasses;
    c.numnewpasses -= s.numnewpasses;
    *sum += s.newlen;
    if (c.numnewpasses == 0) break;
    segno = c.numsegs++;
  }
  if (!skip) c.real_num_segs = c.numsegs;
  return {};
}

// Walks the new segments of the packet's code-blocks; attaches the data unless `skip`.
base::Result<size_t> PacketData(T2& t2, const PacketIterator& pi, std::span<const uint8_t> d,
                                bool skip) {
  TcdResolution& res = t2.tcd.tile.comps[pi.compno].resolutions[pi.resno];
  size_t sum = 0;
  TAVRY_RETURN_IF_ERROR(ForBands(res, [&](TcdBand& band) -> base::Result<void> {
    for (TcdCblkDec& c : band.precincts.at(pi.precno).cblks) {
      TAVRY_RETURN_IF_ERROR(KeptData(c, d, skip, &sum));
      // Passes past the kept ones come last in the code-block's data.
      if (c.spill_len > d.size() - sum) return TooLong(skip, d.size());
      sum += static_cast<size_t>(c.spill_len);
      c.spill_len = 0;
    }
    return {};
  }));
  return sum;
}

base::Result<void> OnPacket(T2& t2, const PacketIterator& pi) {
  Tcd& tcd = t2.tcd;
  TcdTilecomp& tc = tcd.tile.comps[pi.compno];
  ImageComp& ic = tcd.image->comps[pi.compno];
  // Too high a layer or resolution rules a packet out at once; otherwise one band whose precinct
  // touches the window is enough to keep it.
  bool skip = pi.layno >= tcd.tcp->num_layers_to_decode || pi.resno >= tc.minimum_num_resolutions;
  if (!skip) {
    bool any = false;
    TcdResolution& res = tc.resolutions[pi.resno];
    for (uint32_t b = 0; b < res.numbands && !any; ++b) {
      const TcdBand& band = res.bands[b];
      any = pi.precno < band.precincts.size() &&
            AreaOfInterest(tcd, pi.compno, pi.resno, band, band.precincts[pi.precno]);
    }
    skip = !any;
  }
  std::span<const uint8_t> d = t2.data.subspan(std::min(t2.offset, t2.data.size()));
  TAVRY_ASSIGN_OR_RETURN(auto header, ReadPacketHeader(t2, pi, d));
  size_t consumed = header.first;
  if (header.second) {
    TAVRY_ASSIGN_OR_RETURN(size_t body, PacketData(t2, pi, d.subspan(consumed), skip));
    consumed += body;
  }
  if (!skip) {
    t2.first_pass_failed[pi.compno] = false;
    ic.resno_decoded = std::max(ic.resno_decoded, pi.resno);
  }
  // While nothing of the component has been kept in this progression and no resolution is
  // recorded, the highest wanted one is entered.
  if (t2.first_pass_failed[pi.compno] && ic.resno_decoded == 0) {
    ic.resno_decoded = tc.minimum_num_resolutions - 1;
  }
  t2.offset += consumed;
  return {};
}

}  // namespace

// A prefix code: 0 is 1 pass, 10 is 2, 11 with two bits 3 to 5, then five bits for 6 to 36 and
// seven bits for 37 to 164. The bits 1111 00010 give 6 + 2 = 8.
uint32_t GetNumPasses(Bio& bio) {
  if (bio.Read(1) == 0) return 1;
  if (bio.Read(1) == 0) return 2;
  uint32_t n = bio.Read(2);
  if (n != 3) return 3 + n;
  n = bio.Read(5);
  if (n != 31) return 6 + n;
  return 37 + bio.Read(7);
}

// Termination on each pass takes precedence over bypass. In bypass mode capacities run 10, 2, 1,
// 2, 1: ten passes before raw coding, then a raw pair and a clean-up pass in turn.
uint32_t SegCapacity(uint32_t cblksty, bool first, uint32_t prev) {
  if ((cblksty & kCblkStyTermAll) != 0) return 1;
  if ((cblksty & kCblkStyBypass) != 0) return first ? 10 : prev == 1 || prev == 10 ? 2 : 1;
  return kMaxPasses;
}

// Growing the list can move it, so references to segments taken earlier must not be used after
// this call. Unless first is set, index must be at least 1.
void InitSeg(TcdCblkDec& cblk, uint32_t index, uint32_t cblksty, bool first) {
  if (index >= cblk.segs.size()) cblk.segs.resize(index + 10);
  uint32_t prev = first ? 0 : cblk.segs.at(index - 1).maxpasses;
  cblk.segs[index] = TcdSeg{};
  cblk.segs[index].maxpasses = SegCapacity(cblksty, first, prev);
}

base::Result<void> T2Decode(Tcd& tcd, std::span<const uint8_t> data) {
  TAVRY_ASSIGN_OR_RETURN(auto set, PiCreateDecode(*tcd.image, *tcd.cp, tcd.tileno, &tcd.budget));
  T2 t2{tcd, data, 0, 0, {}};
  t2.first_pass_failed.assign(tcd.tile.numcomps, true);
  for (PacketIterator& pi : set->iterators) {
    if (pi.poc.prg == ProgOrder::kUnknown) return Corrupt("unknown progression order");
    // The flags start again for each progression, whereas the data offsets run on through all of
    // them.
    std::fill(t2.first_pass_failed.begin(), t2.first_pass_failed.end(), true);
    TAVRY_RETURN_IF_ERROR(pi.Iterate([&](const PacketIterator& p) { return OnPacket(t2, p); }));
  }
  return {};
}

}  // namespace tavry::pdfrender::jpx
