/*
 * Decodes a text region: it reads symbol IDs and positions, arithmetic or Huffman coded, and draws
 * each symbol into a new bitmap. An outer loop reads a T step per strip; the inner loop reads S
 * steps, resolves the symbol, may refine it, and hands it to Place, which moves CURS. FIRSTS and
 * STRIPT run on from strip to strip, while CURS restarts from FIRSTS. Values must be read in
 * exactly the coded order, since each read starts where the last ended. Caps on strips and
 * attempts, with the work budget, bound the loops when the data is damaged.
 */
#include "pdfrender/jbig2/symbol/text_region.h"

#include <fmt/format.h>

#include <unordered_map>

#include "pdfrender/jbig2/refinement/refinement.h"

namespace tavry::jbig2::symbol {

using base::Error;
using base::Result;
using ImagePtr = std::unique_ptr<page::Image>;

namespace {

const Error& AllocError() {
  static const Error kErr =
      Error::Wrap("trd: SBW/SBH bitmap allocation rejected: ", state::ErrResourceBudgetExceeded);
  return kErr;
}

Error StripCapError() { return Error::New("trd: strip iteration cap exceeded"); }

// Symbol IDs by (length, code), the first symbol winning, so an ID takes one lookup per bit
// rather than a scan of every code.
class SymbolCodeIndex {
 public:
  explicit SymbolCodeIndex(const std::vector<huffman::Code>& codes) {
    index_.reserve(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      // A symbol without a usable code gets no entry, yet later symbols keep their index as ID.
      // emplace leaves an existing key alone, which is what makes the first of two equal codes
      // win.
      if (codes[i].Codelen <= 0 || codes[i].Codelen > 32) continue;
      index_.emplace(Key(codes[i].Codelen, static_cast<uint32_t>(codes[i].Code)),
                     static_cast<uint32_t>(i));
    }
  }
  std::optional<uint32_t> Find(int len, uint32_t code) const {
    auto it = index_.find(Key(len, code));
    return it == index_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
  }

 private:
  // Length in the upper half keeps the 1-bit code 0 apart from the 2-bit code 00: their keys are
  // 2^32 and 2^33.
  static uint64_t Key(int len, uint32_t code) { return uint64_t(len) << 32 | code; }
  std::unordered_map<uint64_t, uint32_t> index_;
};

// The symbol id of one Huffman-coded instance: `fixed_len` bits when that is not 0 (an id past
// the symbols matches nothing), else the code of the symbol code table that the bits spell.
Result<uint32_t> ReadSymbolID(bio::BitStream* stream, uint8_t fixed_len, uint32_t num_syms,
                              const SymbolCodeIndex& codes) {
  std::optional<uint32_t> id;
  uint32_t code = 0;
  if (fixed_len != 0) {
    auto bits = stream->ReadNBits(fixed_len);
    if (!bits.ok()) return Error::New("read 1 bit failed");
    // An ID past the symbols leaves `id` empty; the loop is not entered with a fixed length, so it
    // ends in the same error as an unmatched code.
    if (*bits < num_syms) id = *bits;
  }
  for (int len = 1; len <= 32 && !id && fixed_len == 0; ++len) {
    auto bit = stream->Read1Bit();
    if (!bit.ok()) return Error::New("read 1 bit failed");
    code = code << 1 | *bit;
    id = codes.Find(len, code);
  }
  if (!id) return Error::New("trd: symbol-ID bit loop exceeded 32 bits without match");
  return *id;
}

// Bits for a T offset within a strip: the smallest n with 2^n ≥ strips, but at least 1, so 4 gives
// 2 and 5 gives 3. Stopping at 31 keeps the shift defined.
int CurtBits(uint32_t strips) {
  int n = 0;
  while ((uint32_t{1} << n) < strips && n < 31) ++n;
  return n < 1 ? 1 : n;
}

}  // namespace

std::optional<int32_t> RefinedDimension(int64_t base, int64_t delta) {
  int64_t v = base + delta;
  if (v < 0 || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<int32_t> ReferenceOffset(int64_t rd, int64_t rdxy) {
  // Division truncates toward zero, so a negative value is negated and rounded up first: -3 gives
  // -((3 + 1) / 2) = -2, where -3 / 2 would give -1.
  int64_t half = rd >= 0 ? rd / 2 : -((-rd + 1) / 2);  // floor
  int64_t v = half + rdxy;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// CURS runs along x and T along y, swapped when transposed. The + 1 is there because both name a
// pixel the instance covers: a right edge at 10 with width 5 starts at 6. An increment of 0 goes
// with the corners for which Place has already moved CURS.
Placement TRDProc::GetComposeData(int64_t s, int64_t t, int64_t wi, int64_t hi) const {
  if (!TRANSPOSED) {
    switch (REFCORNER) {
      case kBottomLeft:
        return {s, t - hi + 1, wi - 1};
      case kTopLeft:
        return {s, t, wi - 1};
      case kBottomRight:
        return {s - wi + 1, t - hi + 1, 0};
      case kTopRight:
        return {s - wi + 1, t, 0};
      default:
        return {};
    }
  }
  switch (REFCORNER) {
    case kBottomLeft:
      return {t, s - hi + 1, 0};
    case kTopLeft:
      return {t, s, hi - 1};
    case kBottomRight:
      return {t - wi + 1, s - hi + 1, 0};
    case kTopRight:
      return {t - wi + 1, s, hi - 1};
    default:
      return {};
  }
}

void TRDProc::Place(const page::Image& ibi, int64_t* curs, int64_t t, page::Image* region,
                    state::WorkBudget* work) const {
  int64_t wi = ibi.Width(), hi = ibi.Height();
  // These corners lie at the far end of the instance, so CURS moves before placement instead of
  // after. Either way it ends on the last pixel covered: from 10, a width of 5 leaves 14, with x =
  // 10 for both kTopLeft and kTopRight.
  if (!TRANSPOSED && (REFCORNER == kBottomRight || REFCORNER == kTopRight)) *curs += wi - 1;
  if (TRANSPOSED && (REFCORNER == kBottomLeft || REFCORNER == kBottomRight)) *curs += hi - 1;
  Placement p = GetComposeData(*curs, t, wi, hi);
  // A placement outside 32 bits lies wholly off the region.
  if (p.x >= INT32_MIN && p.x <= INT32_MAX && p.y >= INT32_MIN && p.y <= INT32_MAX) {
    // Clamped while still 64 bits wide; a plain cast would turn 2^32 into operator 0.
    uint32_t op = SBCOMBOP > page::kComposeReplace ? page::kComposeReplace + 1
                                                   : static_cast<uint32_t>(SBCOMBOP);
    ibi.ComposeTo(region, static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), op, work);
  }
  // Charged even when nothing was drawn, so instances off the region also count against the
  // budget.
  work->Charge(1);
  *curs += p.increment;
}

Result<ImagePtr> TRDProc::NewRegion() const {
  // Checked before the casts, which would make larger sizes negative.
  ImagePtr region = SBW > INT32_MAX || SBH > INT32_MAX
                        ? nullptr
                        : page::Image::New(static_cast<int32_t>(SBW), static_cast<int32_t>(SBH));
  if (!region) return AllocError();
  if (SBDEFPIXEL) region->Fill(true);
  return region;
}

Result<ImagePtr> TRDProc::DecodeArith(arith::Decoder* decoder, std::span<arith::Ctx> gr_contexts,
                                      IntDecoderSet* shared, state::WorkBudget* work) const {
  TAVRY_ASSIGN_OR_RETURN(ImagePtr region, NewRegion());
  IntDecoderSet own;
  IntDecoderSet* ia = shared != nullptr ? shared : &own;
  // Made with this region's code length and then kept in a shared set, so regions that share one
  // need the same SBSYMCODELEN.
  if (!ia->IAID) ia->IAID = std::make_unique<arith::IaidDecoder>(SBSYMCODELEN);
  std::optional<int32_t> dt = ia->IADT.Decode(decoder);
  if (!dt) return Error::New("failed to decode initial stript");
  // The initial value is negated and counts in strips: with SBSTRIPS 4, an initial 1 and a first
  // step of 3 give -4 + 12 = 8.
  int64_t stript = -(int64_t{*dt} * SBSTRIPS);
  int64_t firsts = 0;
  uint32_t ninstances = 0;
  uint64_t strips = 0, attempts = 0;
  while (ninstances < SBNUMINSTANCES) {
    // A strip may end without placing anything, so the instance count alone would not end this
    // loop.
    if (++strips > uint64_t{SBNUMINSTANCES} + 1) {
      return Error::New("trd: strips iteration cap exceeded");
    }
    dt = ia->IADT.Decode(decoder);
    if (!dt) return Error::New("iadt decode failed");
    stript += int64_t{*dt} * SBSTRIPS;
    int64_t curs = 0;
    for (bool first = true;; first = false) {
      if (++attempts > InstanceCap()) return StripCapError();
      if (decoder->IsComplete()) return Error::New("trd: arithmetic data exhausted");
      if (first) {
        std::optional<int32_t> dfs = ia->IAFS.Decode(decoder);
        if (!dfs) return Error::New("trd: pIAFS.Decode failed (FIRSTS)");
        firsts += *dfs;
        curs = firsts;
      } else {
        std::optional<int32_t> ids = ia->IADS.Decode(decoder);
        // No value here is the normal end of a strip, unlike the reads that return an error.
        if (!ids) break;
        curs += *ids + DsOffset();
      }
      // Reached only after an S step, since the outer loop has checked the first pass; the step
      // has been consumed by then.
      if (ninstances >= SBNUMINSTANCES) break;
      int64_t curt = 0;
      if (SBSTRIPS != 1) {
        std::optional<int32_t> v = ia->IAIT.Decode(decoder);
        if (!v) return Error::New("trd: pIAIT.Decode failed (CURT)");
        curt = *v;
      }
      int64_t t = stript + curt;
      TAVRY_ASSIGN_OR_RETURN(int64_t id, ia->IAID->Decode(decoder));
      if (id < 0 || static_cast<uint64_t>(id) >= SBNUMSYMS) return Error::New("idi out of bounds");
      int32_t ri = 0;
      if (SBREFINE) {
        std::optional<int32_t> v = ia->IARI.Decode(decoder);
        if (!v) return Error::New("trd: pIARI.Decode failed (refinement select)");
        ri = *v;
      }
      const page::Image* ibi =
          static_cast<uint64_t>(id) < SBSYMS.size() ? SBSYMS[static_cast<size_t>(id)] : nullptr;
      ImagePtr refined;
      if (ri != 0) {
        std::optional<int32_t> rdw = ia->IARDW.Decode(decoder);
        std::optional<int32_t> rdh = ia->IARDH.Decode(decoder);
        std::optional<int32_t> rdx = ia->IARDX.Decode(decoder);
        std::optional<int32_t> rdy = ia->IARDY.Decode(decoder);
        // All four are read before the symbol is looked at, so a failed read is an error even for
        // an absent symbol.
        if (!rdw || !rdh || !rdx || !rdy) {
          return Error::New("trd: pIARD{W,H,X,Y}.Decode failed (refinement geometry)");
        }
        if (ibi == nullptr) continue;
        // A symbol 10 wide with RDW 3 and RDX 1 becomes 13 wide, at offset 3 / 2 + 1 = 2.
        auto grw = RefinedDimension(ibi->Width(), *rdw);
        auto grh = RefinedDimension(ibi->Height(), *rdh);
        auto dx = ReferenceOffset(*rdw, *rdx);
        auto dy = ReferenceOffset(*rdh, *rdy);
        if (!grw || !grh || !dx || !dy) continue;
        refinement::Proc proc;
        proc.GRTEMPLATE = SBRTEMPLATE;
        proc.GRW = *grw;
        proc.GRH = *grh;
        proc.GRREFERENCE = ibi;
        proc.GRREFERENCEDX = *dx;
        proc.GRREFERENCEDY = *dy;
        proc.GRAT = SBRAT;
        TAVRY_ASSIGN_OR_RETURN(refined, proc.Decode(decoder, gr_contexts, work));
        // `refined` owns the bitmap and is declared outside this block so that it lives until
        // Place is done.
        ibi = refined.get();
      }
      if (ibi == nullptr) continue;  // absent symbols are skipped and not counted
      Place(*ibi, &curs, t, region.get(), work);
      ++ninstances;
      TAVRY_RETURN_IF_ERROR(work->Check());
    }
  }
  return region;
}

Result<ImagePtr> TRDProc::RefineHuffman(huffman::Decoder& huff, bio::BitStream* stream, uint32_t id,
                                        std::span<arith::Ctx> gr_contexts,
                                        state::WorkBudget* work) const {
  if (SBHUFFRDW == nullptr || SBHUFFRDH == nullptr || SBHUFFRDX == nullptr ||
      SBHUFFRDY == nullptr || SBHUFFRSIZE == nullptr) {
    return Error::New("trd: refinement SBHUFF* table is nil");
  }
  int32_t rdw = 0, rdh = 0, rdx = 0, rdy = 0, bmsize = 0;
  if (huff.DecodeAValue(*SBHUFFRDW, &rdw) != 0 || huff.DecodeAValue(*SBHUFFRDH, &rdh) != 0 ||
      huff.DecodeAValue(*SBHUFFRDX, &rdx) != 0 || huff.DecodeAValue(*SBHUFFRDY, &rdy) != 0 ||
      huff.DecodeAValue(*SBHUFFRSIZE, &bmsize) != 0) {
    return Error::New("huffman decode refine values failed");
  }
  const page::Image* ibo = id < SBSYMS.size() ? SBSYMS[id] : nullptr;
  if (ibo == nullptr) return Error::New("failed to get iboi");
  auto grw = RefinedDimension(ibo->Width(), rdw);
  auto grh = RefinedDimension(ibo->Height(), rdh);
  if (!grw || !grh) return Error::New("dimension check failed");
  auto dx = ReferenceOffset(rdw, rdx);
  auto dy = ReferenceOffset(rdh, rdy);
  if (!dx || !dy) return Error::New("ref check failed");
  refinement::Proc proc;
  proc.GRTEMPLATE = SBRTEMPLATE;
  proc.GRW = *grw;
  proc.GRH = *grh;
  proc.GRREFERENCE = ibo;
  proc.GRREFERENCEDX = *dx;
  proc.GRREFERENCEDY = *dy;
  proc.GRAT = SBRAT;
  stream->AlignByte();
  // Each refined instance starts a new arithmetic decoder on a byte boundary, while the contexts
  // in gr_contexts carry on from one to the next. Both coders advance the same stream, so it is
  // realigned and stepped on before Huffman reading resumes.
  arith::Decoder decoder(stream, work);
  TAVRY_ASSIGN_OR_RETURN(ImagePtr refined, proc.Decode(&decoder, gr_contexts, work));
  stream->AlignByte();
  stream->AddOffset(2);
  return refined;
}

Result<ImagePtr> TRDProc::DecodeHuffman(bio::BitStream* stream, std::span<arith::Ctx> gr_contexts,
                                        state::WorkBudget* work) const {
  TAVRY_ASSIGN_OR_RETURN(ImagePtr region, NewRegion());
  if (SBHUFFFS == nullptr || SBHUFFDS == nullptr || SBHUFFDT == nullptr) {
    return Error::New("trd: required SBHUFF* table is nil");
  }
  huffman::Decoder huff(stream);
  SymbolCodeIndex codes(SBSYMCODES);
  int32_t v = 0;
  if (huff.DecodeAValue(*SBHUFFDT, &v) != 0)
    return Error::New("huffman decode failed for sbhuffdt");
  int64_t stript = -(int64_t{v} * SBSTRIPS);
  int64_t firsts = 0;
  uint32_t ninstances = 0;
  uint64_t strips = 0, attempts = 0;
  while (ninstances < SBNUMINSTANCES) {
    if (++strips > uint64_t{SBNUMINSTANCES} + 1) {
      return Error::New("trd: strips iteration cap exceeded");
    }
    if (huff.DecodeAValue(*SBHUFFDT, &v) != 0) {
      return Error::New("huffman decode failed for sbhuffdt in loop");
    }
    stript += int64_t{v} * SBSTRIPS;
    int64_t curs = 0;
    for (bool first = true;; first = false) {
      if (++attempts > InstanceCap()) return StripCapError();
      if (first) {
        if (huff.DecodeAValue(*SBHUFFFS, &v) != 0) {
          return Error::New("huffman decode failed for sbhufffs");
        }
        firsts += v;
        curs = firsts;
      } else {
        // Once all instances are placed, an S step that is not the end marker is put back, so the
        // stream is left where that step began. The end marker itself stays consumed.
        uint64_t before = stream->GetBitPos();
        int status = huff.DecodeAValue(*SBHUFFDS, &v);
        if (status == 1) break;
        if (status != 0) return Error::New("huffman decode failed for sbhuffds");
        if (ninstances >= SBNUMINSTANCES) {
          stream->SetBitPos(before);
          break;
        }
        curs += v + DsOffset();
      }
      int64_t curt = 0;
      if (SBSTRIPS != 1) {
        // With SBSTRIPS 4, two bits give 0 to 3, so a strip at 8 places instances at T 8 to 11.
        auto bits = stream->ReadNBits(static_cast<uint32_t>(CurtBits(SBSTRIPS)));
        if (!bits.ok()) return Error::New("read nbits failed");
        curt = *bits;
      }
      int64_t t = stript + curt;
      TAVRY_ASSIGN_OR_RETURN(const uint32_t id,
                             ReadSymbolID(stream, fixed_code_len, SBNUMSYMS, codes));
      uint32_t ri = 0;
      if (SBREFINE) {
        auto bit = stream->Read1Bit();
        if (!bit.ok()) return Error::New("read refine bit failed");
        ri = *bit;
      }
      const page::Image* ibi = nullptr;
      ImagePtr refined;
      if (ri == 0) {
        if (id >= SBSYMS.size()) {
          return Error::New(fmt::format("idi out of bounds: IDI={} SBNUMSYMS={} NINSTANCES={}", id,
                                        SBNUMSYMS, ninstances));
        }
        ibi = SBSYMS[id];
        if (ibi == nullptr) return Error::New("trd: resolved symbol IBI is nil");
      } else {
        TAVRY_ASSIGN_OR_RETURN(refined, RefineHuffman(huff, stream, id, gr_contexts, work));
        ibi = refined.get();
      }
      Place(*ibi, &curs, t, region.get(), work);
      ++ninstances;
      TAVRY_RETURN_IF_ERROR(work->Check());
    }
  }
  return region;
}

}  // namespace tavry::jbig2::symbol
