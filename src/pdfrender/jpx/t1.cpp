/*
 * Decodes the compressed segments of one code-block into coefficients and writes them,
 * dequantised, into its tile component's buffer. DecodeCblk clears the arrays, joins the chunks
 * and runs the coding passes from the top bit-plane down, starting the coder anew at each segment.
 * The passes share data_ and flags_; a state word describes a four-row column together with its
 * neighbours, so a coefficient that becomes significant must be reported to the adjacent words.
 * DecodeCblkInto then undoes the region-of-interest shift and the doubled scale.
 */
#include "pdfrender/jpx/t1.h"

#include <array>
#include <bit>
#include <cstdlib>

#include "pdfrender/guard/guard.h"

namespace tavry::pdfrender::jpx {
namespace {

// Bits of a stripe column's state word, for row 0; row r's are 3r higher.
constexpr uint32_t kSig = 1u << 4;
// Bits 0 to 17 hold the significance of a grid three columns wide and six rows high, so a shift by
// 3r puts row r's 3 × 3 neighbourhood in bits 0 to 8. Bits 19, 22, 25 and 28 are the signs of the
// four rows; bits 18 and 31 are the signs just above and just below them.
constexpr uint32_t kSign = 1u << 19;
constexpr uint32_t kRefined = 1u << 20;
constexpr uint32_t kVisited = 1u << 21;
constexpr uint32_t kVisitedAll = kVisited | kVisited << 3 | kVisited << 6 | kVisited << 9;
constexpr uint32_t kNeighbours = 0x1EF;  // the 3 × 3 neighbourhood without the coefficient

// Zero-coding contexts (T.800 Table D.1) by orientation and neighbourhood bits.
constexpr std::array<uint8_t, 4 * 512> MakeZcTable() {
  std::array<uint8_t, 4 * 512> t{};
  for (uint32_t orient = 0; orient < 4; ++orient) {
    for (uint32_t n = 0; n < 512; ++n) {
      uint32_t h = (n >> 3 & 1) + (n >> 5 & 1);
      uint32_t v = (n >> 1 & 1) + (n >> 7 & 1);
      uint32_t d = (n & 1) + (n >> 2 & 1) + (n >> 6 & 1) + (n >> 8 & 1);
      uint8_t ctx = 0;
      if (orient == 3) {
        uint32_t hv = h + v;
        if (d >= 3) {
          ctx = 8;
        } else if (d == 2) {
          ctx = hv >= 1 ? 7 : 6;
        } else if (d == 1) {
          ctx = hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        } else {
          ctx = hv >= 2 ? 2 : hv == 1 ? 1 : 0;
        }
      } else {
        // Orientation 1 exchanges the roles of horizontal and vertical neighbours, so one ladder
        // serves orientations 0 to 2.
        if (orient == 1) std::swap(h, v);
        if (h == 2) {
          ctx = 8;
        } else if (h == 1) {
          ctx = v >= 1 ? 7 : d >= 1 ? 6 : 5;
        } else if (v == 2) {
          ctx = 4;
        } else if (v == 1) {
          ctx = 3;
        } else {
          ctx = d >= 2 ? 2 : d == 1 ? 1 : 0;
        }
      }
      t[orient * 512 + n] = ctx;
    }
  }
  return t;
}

// Sign-coding context and the bit XOR-ed with the decision (T.800 Table D.3), by the 8-bit index
// of the neighbours' significance and signs.
struct SignCode {
  uint8_t ctx;
  uint8_t flip;
};

constexpr int Contribution(uint32_t significant, uint32_t negative) {
  return significant == 0 ? 0 : negative != 0 ? -1 : 1;
}

// Index bits 3, 5, 1 and 7 are the significance of the west, east, north and south neighbours,
// bits 0, 2, 4 and 6 their signs, as DecodeSign packs them. With just a negative west neighbour i
// is 9: h is -1, mirrored to 1 with flip 1, and the context is 12.
constexpr std::array<SignCode, 256> MakeScTable() {
  std::array<SignCode, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    int h = Contribution(i >> 3 & 1, i & 1) + Contribution(i >> 5 & 1, i >> 2 & 1);
    int v = Contribution(i >> 1 & 1, i >> 4 & 1) + Contribution(i >> 7 & 1, i >> 6 & 1);
    h = h < -1 ? -1 : h > 1 ? 1 : h;
    v = v < -1 ? -1 : v > 1 ? 1 : v;
    uint8_t flip = 0;
    if (h < 0 || (h == 0 && v < 0)) {
      flip = 1;
      h = -h;
      v = -v;
    }
    // h is now 0 or 1; with h 0, v is 0 or 1.
    uint8_t ctx = h == 0 ? (v == 0 ? 9 : 10) : static_cast<uint8_t>(12 + v);
    t[i] = {ctx, flip};
  }
  return t;
}

constexpr std::array<uint8_t, 4 * 512> kZc = MakeZcTable();
constexpr std::array<SignCode, 256> kSc = MakeScTable();

}  // namespace

// The border column on each side and the border stripe above and below let UpdateFlags write to
// neighbours without testing for the edge. A 5 × 6 code-block gets a stride of 7 and 2 + 2
// stripes, so 28 words.
void T1::AllocateBuffers(uint32_t w, uint32_t h) {
  w_ = w;
  h_ = h;
  data_.assign(size_t{w} * h, 0);
  size_t stride = size_t{w} + 2;
  size_t stripes = (size_t{h} + 3) / 4;
  flags_.assign(stride * (stripes + 2), 0);
  for (size_t x = 0; x < stride; ++x) {
    flags_[x] = kVisitedAll;
    flags_[(stripes + 1) * stride + x] = kVisitedAll;
  }
  // With h 6 the last stripe has two real rows, and the visited bits of rows 2 and 3 are set.
  if (h % 4 != 0) {
    uint32_t missing = 0;
    for (uint32_t r = h % 4; r < 4; ++r) missing |= kVisited << (3 * r);
    for (size_t x = 0; x < stride; ++x) flags_[stripes * stride + x] |= missing;
  }
}

namespace {

// What every step of a pass reads, held in locals so that the passes' stores cannot make the
// compiler load it again.
struct Scan {
  size_t stride;      // of the state words: the width and a column on each side
  const uint8_t* zc;  // the orientation's zero-coding contexts
};

// Neighbourhoods of adjacent rows overlap, so one bit serves up to three rows: for r 1, bit 7 of
// f[0] is the centre of row 1, the south of row 0 and the north of row 2.
[[gnu::always_inline]] inline void UpdateFlags(const Scan& s, uint32_t* f, uint32_t r,
                                               bool negative, bool vsc) {
  f[-1] |= 1u << (5 + 3 * r);
  f[0] |= kSig << (3 * r) | (negative ? kSign << (3 * r) : 0);
  f[1] |= 1u << (3 + 3 * r);
  // In vertically causal mode a stripe must not depend on the one below it, so nothing is passed
  // up. Otherwise the stripe above sees this row south of its row 3, in bits 15 to 17, with the
  // sign in bit 31.
  if (r == 0 && !vsc) {
    uint32_t* up = f - s.stride;
    up[0] |= 1u << 16 | (negative ? 1u << 31 : 0);
    up[-1] |= 1u << 17;
    up[1] |= 1u << 15;
  }
  if (r == 3) {
    uint32_t* down = f + s.stride;
    down[0] |= 1u << 1 | (negative ? 1u << 18 : 0);
    down[-1] |= 1u << 2;
    down[1] |= 1u;
  }
}

[[gnu::always_inline]] inline uint32_t DecodeSign(Mqc::Coder& m, const uint32_t* f, uint32_t r) {
  uint32_t sh = f[0] >> (3 * r);
  uint32_t lu = sh & 0xAA;  // north, west, east and south significance
  lu |= (f[-1] >> (19 + 3 * r)) & 1;
  lu |= ((f[1] >> (19 + 3 * r)) & 1) << 2;
  // The sign north of row 0 belongs to the stripe above and was copied to bit 18; for other rows
  // it is that of row r - 1 in this word. South needs no such case, since 22 + 3r reaches bit 31
  // for row 3.
  uint32_t north = r == 0 ? f[0] >> 18 : f[0] >> (16 + 3 * r);
  lu |= (north & 1) << 4;
  lu |= ((f[0] >> (22 + 3 * r)) & 1) << 6;
  const SignCode& sc = kSc[lu];
  return m.Decode(sc.ctx) ^ sc.flip;
}

// Codes an insignificant coefficient that has a significant neighbour. It is marked visited even
// when the decision is 0, which keeps CleanStep from coding it again in this bit-plane; the mark
// also keeps RefStep off one that has just become significant.
[[gnu::always_inline]] inline void SigStep(Mqc::Coder& m, const Scan& s, uint32_t* f, int32_t* d,
                                           uint32_t r, int32_t oneplushalf, bool vsc, bool raw) {
  uint32_t sh = *f >> (3 * r);
  if ((sh & (kSig | kVisited)) != 0 || (sh & kNeighbours) == 0) return;
  uint32_t on = raw ? m.RawDecode() : m.Decode(s.zc[sh & kNeighbours]);
  if (on != 0) {
    bool negative = (raw ? m.RawDecode() : DecodeSign(m, f, r)) != 0;
    *d = negative ? -oneplushalf : oneplushalf;
    UpdateFlags(s, f, r, negative, vsc);
  }
  *f |= kVisited << (3 * r);
}

// Moves a coefficient that was significant before this bit-plane to the middle of the half its bit
// selects. From 12, standing for 8 to 16, a poshalf of 2 gives 14 for bit 1 and 10 for bit 0; the
// exclusive or mirrors this for negative values, so -12 becomes -14 for bit 1.
[[gnu::always_inline]] inline void RefStep(Mqc::Coder& m, uint32_t* f, int32_t* d, uint32_t r,
                                           int32_t poshalf, bool raw) {
  uint32_t sh = *f >> (3 * r);
  if ((sh & (kSig | kVisited)) != kSig) return;
  uint32_t ctx = (sh & kRefined) != 0      ? kCtxMag + 2
                 : (sh & kNeighbours) != 0 ? kCtxMag + 1
                                           : kCtxMag;
  uint32_t v = raw ? m.RawDecode() : m.Decode(ctx);
  *d += (v ^ (*d < 0 ? 1u : 0u)) != 0 ? poshalf : -poshalf;
  *f |= kRefined << (3 * r);
}

// Codes what the other two passes left. With skip_zc the run-length decisions have already made
// the coefficient significant, so just its sign is read.
[[gnu::always_inline]] inline void CleanStep(Mqc::Coder& m, const Scan& s, uint32_t* f, int32_t* d,
                                             uint32_t r, int32_t oneplushalf, bool vsc,
                                             bool skip_zc) {
  if (!skip_zc) {
    uint32_t sh = *f >> (3 * r);
    if ((sh & (kSig | kVisited)) != 0) return;
    if (m.Decode(s.zc[sh & kNeighbours]) == 0) return;
  }
  bool negative = DecodeSign(m, f, r) != 0;
  *d = negative ? -oneplushalf : oneplushalf;
  UpdateFlags(s, f, r, negative, vsc);
}

}  // namespace

// The passes scan stripes of 4 rows top to bottom, columns left to right, rows top to bottom;
// the significance and refinement passes pass over a column of a full stripe whose state word is
// 0, since none of its coefficients can be coded.
template <typename Step>
void T1::ScanNonEmpty(const Step& step) {
  const uint32_t w = w_, h = h_;
  const size_t stride = size_t{w} + 2;
  uint32_t* flags = flags_.data();
  int32_t* data = data_.data();
  for (uint32_t y = 0; y < h; y += 4) {
    uint32_t* f = &flags[(y / 4 + 1) * stride + 1];
    int32_t* col = &data[size_t{y} * w];
    uint32_t rows = std::min(4u, h - y);
    for (uint32_t x = 0; x < w; ++x, ++f, ++col) {
      if (rows == 4) {
        // The word is tested as the scan reaches it, so significance found one column earlier in
        // this same pass already counts.
        if (*f == 0) continue;
        step(f, col, 0);
        step(f, col + w, 1);
        step(f, col + 2 * size_t{w}, 2);
        step(f, col + 3 * size_t{w}, 3);
        continue;
      }
      for (uint32_t r = 0; r < rows; ++r) step(f, col + size_t{r} * w, r);
    }
  }
}

namespace {

// The passes' steps as function objects, whose call the compiler inlines into the scan so that
// the coder's registers never leave the machine's.
template <bool kRaw>
struct SigVisit {
  Mqc::Coder& m;
  const Scan& s;
  int32_t oneplushalf;
  bool vsc;
  [[gnu::always_inline]] void operator()(uint32_t* f, int32_t* d, uint32_t r) const {
    SigStep(m, s, f, d, r, oneplushalf, vsc, kRaw);
  }
};

template <bool kRaw>
struct RefVisit {
  Mqc::Coder& m;
  int32_t poshalf;
  [[gnu::always_inline]] void operator()(uint32_t* f, int32_t* d, uint32_t r) const {
    RefStep(m, f, d, r, poshalf, kRaw);
  }
};

}  // namespace

void T1::SigPass(int32_t bpno, uint32_t cblksty, bool raw) {
  // One and a half times 2^bpno, the middle of the interval a newly significant coefficient lies
  // in: bpno 3 gives 8 | 4 = 12, between 8 and 16. The second shift needs bpno to be at least 1,
  // which the loop in DecodeCblk ensures.
  int32_t oneplushalf = (1 << bpno) | (1 << (bpno - 1));
  bool vsc = (cblksty & kCblkStyVsc) != 0;
  Scan s{size_t{w_} + 2, &kZc[zc_orient_]};
  Mqc::Coder m(mqc_);
  if (raw) {
    ScanNonEmpty(SigVisit<true>{m, s, oneplushalf, vsc});
  } else {
    ScanNonEmpty(SigVisit<false>{m, s, oneplushalf, vsc});
  }
}

void T1::RefPass(int32_t bpno, bool raw) {
  int32_t poshalf = 1 << (bpno - 1);
  Mqc::Coder m(mqc_);
  if (raw) {
    ScanNonEmpty(RefVisit<true>{m, poshalf});
  } else {
    ScanNonEmpty(RefVisit<false>{m, poshalf});
  }
}

void T1::CleanPass(int32_t bpno, uint32_t cblksty) {
  int32_t oneplushalf = (1 << bpno) | (1 << (bpno - 1));
  bool vsc = (cblksty & kCblkStyVsc) != 0;
  const uint32_t w = w_, h = h_;
  Scan s{size_t{w} + 2, &kZc[zc_orient_]};
  uint32_t* flags = flags_.data();
  int32_t* data = data_.data();
  Mqc::Coder m(mqc_);
  for (uint32_t y = 0; y < h; y += 4) {
    uint32_t* f = &flags[(y / 4 + 1) * s.stride + 1];
    uint32_t rows = std::min(4u, h - y);
    // Rows past a short last stripe stay marked visited, so that no pass codes them.
    uint32_t unvisit = ~uint32_t{0};
    for (uint32_t r = 0; r < rows; ++r) unvisit &= ~(kVisited << (3 * r));
    for (uint32_t x = 0; x < w; ++x, ++f) {
      int32_t* d = &data[size_t{y} * w + x];
      auto step = [&](uint32_t r, bool skip_zc) __attribute__((always_inline)) {
        CleanStep(m, s, f, d + size_t{r} * w, r, oneplushalf, vsc, skip_zc);
      };
      if (rows < 4) {
        for (uint32_t r = 0; r < rows; ++r) step(r, false);
        *f &= unvisit;
        continue;
      }
      // A full stripe, its rows written out so that each step's shifts are constants.
      if (*f != 0) {
        step(0, false);
        step(1, false);
        step(2, false);
        step(3, false);
      } else {
        // Run-length mode: one decision says whether any of the four rows becomes significant,
        // two more which is the first.
        if (m.Decode(kCtxAgg) == 0) continue;
        // The high bit comes first: decisions 1 and 0 give 2, so rows 0 and 1 stay insignificant,
        // row 2 goes straight to its sign and row 3 is coded normally.
        uint32_t first = m.Decode(kCtxUni) << 1;
        first |= m.Decode(kCtxUni);
        switch (first) {
          case 0:
            step(0, true);
            step(1, false);
            step(2, false);
            step(3, false);
            break;
          case 1:
            step(1, true);
            step(2, false);
            step(3, false);
            break;
          case 2:
            step(2, true);
            step(3, false);
            break;
          default:
            step(3, true);
            break;
        }
      }
      *f &= ~kVisitedAll;
    }
  }
  if ((cblksty & kCblkStySegSym) != 0) {
    for (int i = 0; i < 4; ++i) m.Decode(kCtxUni);
  }
}

bool T1::DecodeCblk(const TcdCblkDec& cblk, uint32_t orient, int32_t roishift, uint32_t cblksty) {
  zc_orient_ = orient * 512;
  AllocateBuffers(static_cast<uint32_t>(cblk.x1 - cblk.x0),
                  static_cast<uint32_t>(cblk.y1 - cblk.y0));
  // numbps is negative when the missing bit-planes exceed the band's: no pass is decoded then.
  int64_t numbps = static_cast<int32_t>(cblk.numbps);
  int64_t bpno = int64_t{roishift} + numbps;
  // At 30, 1 << 30 | 1 << 29 still fits an int32_t; one bit-plane more would reach the sign bit.
  if (bpno > 30) return false;
  mqc_.ResetStates();
  if (cblk.chunks.empty()) return true;
  // A segment's bytes can arrive in several packets, so the chunks are joined into one run, where
  // each segment starts at the sum of the lengths before it.
  size_t total = 0;
  for (std::span<const uint8_t> c : cblk.chunks) total += c.size();
  cblkdata_.resize(total + 2);
  size_t at = 0;
  for (std::span<const uint8_t> c : cblk.chunks) {
    std::copy(c.begin(), c.end(), cblkdata_.begin() + static_cast<ptrdiff_t>(at));
    at += c.size();
  }
  // The buffer is reused and resize keeps old contents, so the two bytes past the data are set
  // explicitly.
  cblkdata_[total] = cblkdata_[total + 1] = 0;
  // The first bit-plane has a clean-up pass alone, as nothing is significant yet for the other two
  // to work on. Pass type and bit-plane then carry over from segment to segment.
  uint32_t passtype = 2;
  size_t start = 0;
  for (uint32_t k = 0; k < cblk.real_num_segs && k < cblk.segs.size(); ++k) {
    const TcdSeg& seg = cblk.segs[k];
    if (seg.len > total - start) break;
    // With numbps 10 and no shift, bit-plane 10 takes one pass and 9, 8 and 7 take three each; raw
    // coding starts at bit-plane 6, after the ten passes SegCapacity gives the first segment.
    bool raw = (cblksty & kCblkStyBypass) != 0 && bpno <= numbps - 4 && passtype < 2;
    if (raw) {
      mqc_.InitRaw(cblkdata_, start, seg.len);
    } else {
      mqc_.InitDec(cblkdata_, start, seg.len);
    }
    for (uint32_t pass = 0; pass < seg.real_num_passes && bpno >= 1; ++pass) {
      int32_t b = static_cast<int32_t>(bpno);
      if (passtype == 0) {
        SigPass(b, cblksty, raw);
      } else if (passtype == 1) {
        RefPass(b, raw);
      } else {
        CleanPass(b, cblksty);
      }
      if ((cblksty & kCblkStyReset) != 0 && !raw) mqc_.ResetStates();
      if (passtype == 2) --bpno;
      passtype = (passtype + 1) % 3;
    }
    mqc_.Finish();
    start += seg.len;
  }
  return true;
}

bool T1::DecodeCblkInto(const TcdCblkDec& cblk, const TcdBand& band, TcdTilecomp& tilec,
                        const Tccp& tccp, uint32_t resno) {
  if (!DecodeCblk(cblk, band.bandno, tccp.roishift, tccp.cblksty)) return false;
  if (w_ == 0 || h_ == 0) return true;
  int64_t x = int64_t{cblk.x0} - band.x0, y = int64_t{cblk.y0} - band.y0;
  if (resno > 0) {
    const TcdResolution& prev = tilec.resolutions.at(resno - 1);
    // Detail bands lie beyond the next lower resolution in the buffer: bandno 1 to its right, 2
    // below it, 3 both.
    if ((band.bandno & 1) != 0) x += prev.x1 - prev.x0;
    if ((band.bandno & 2) != 0) y += prev.y1 - prev.y0;
  }
  const TcdResolution& top = tilec.resolutions.at(tilec.minimum_num_resolutions - 1);
  int64_t stride = top.x1 - top.x0;
  guard::Check(x >= 0 && y >= 0 && x + w_ <= stride &&
                   (y + h_ - 1) * stride + x + w_ <= static_cast<int64_t>(tilec.data.size()),
               "code-block outside its tile component");
  if (tccp.roishift != 0) {
    if (tccp.roishift > 30) {
      std::fill(data_.begin(), data_.end(), 0);
    } else {
      int32_t thresh = 1 << tccp.roishift;
      for (int32_t& v : data_) {
        int32_t mag = std::abs(v);
        if (mag >= thresh) v = v < 0 ? -(mag >> tccp.roishift) : mag >> tccp.roishift;
      }
    }
  }
  bool reversible = tccp.qmfbid == 1;
  float step = 0.5f * band.stepsize;
  for (uint32_t j = 0; j < h_; ++j) {
    int32_t* out = &tilec.data[static_cast<size_t>((y + j) * stride + x)];
    const int32_t* in = &data_[size_t{j} * w_];
    if (reversible) {
      // Division rounds towards zero and so drops the half for both signs: 3 gives 1 and -3 gives
      // -1, where a right shift would give -2.
      for (uint32_t i = 0; i < w_; ++i) out[i] = in[i] / 2;
    } else {
      for (uint32_t i = 0; i < w_; ++i) {
        // The float's bits go into the integer buffer, so these samples must be read back as
        // floats. With stepsize 0.5, step is 0.25 and a coefficient of 3 becomes 0.75.
        out[i] = std::bit_cast<int32_t>(static_cast<float>(in[i]) * step);
      }
    }
  }
  return true;
}

}  // namespace tavry::pdfrender::jpx
