// Symbol dictionary and text region segments.
#include <fmt/format.h>

#include <unordered_set>

#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/refinement/refinement.h"
#include "pdfrender/jbig2/segment/document.h"
#include "pdfrender/jbig2/segment/segment_io.h"
#include "pdfrender/jbig2/segment/symbol_id_table.h"
#include "pdfrender/jbig2/symbol/symbol_dict.h"
#include "pdfrender/jbig2/symbol/text_region.h"

namespace tavry::jbig2::segment {

using base::Error;
using state::ErrMalformedInput;
using state::ErrResourceBudgetExceeded;

namespace {

// Most symbols one dictionary may hold or gather, and one text region may draw from.
constexpr uint64_t kMaxSymbolsPerDict = 1048576;
// Tested against SBNUMINSTANCES before any decoding; 16 × 1048576 = 16777216 instances still pass.
constexpr uint64_t kMaxInstances = 16 * kMaxSymbolsPerDict;

// The tables segments a segment refers to, handed out in header order.
class CustomTables {
 public:
  // Referred segments that are missing, are not of type 53 or hold no table are passed over
  // without an error. A segment referred to twice puts its table in the list twice.
  CustomTables(Document* doc, const Segment& seg) {
    for (uint32_t n : seg.referred) {
      const Segment* ref = doc->FindSegmentByNumber(n);
      if (ref != nullptr && ref->flags.type == 53 && ref->table) tables_.push_back(ref->table);
    }
  }
  // Null once the list is used up.
  const huffman::Table* Next() { return next_ < tables_.size() ? tables_[next_++].get() : nullptr; }

 private:
  // Shares ownership, but Next() hands out bare pointers. ParseTextRegion drops this object before
  // it decodes, so the referred segments' own shares are what keep those tables alive.
  std::vector<std::shared_ptr<const huffman::Table>> tables_;
  // Moves forward on each successful Next(), so the order in which the bind functions ask decides
  // which field gets which table.
  size_t next_ = 0;
};

const huffman::Table* Standard(int n) { return &huffman::NewStandardTable(n); }

DecodeStatus FailRead(Document* doc, const std::string& what, const Error& err) {
  return doc->Fail(fmt::format("parseSymbolDict: {}: {}: ", what, err.Text()), ErrMalformedInput);
}

// Template 0 forms 16-bit contexts, hence 2^16 = 65536 entries; 8192 = 2^13 covers the 13 bits of
// template 1 and the 10 of templates 2 and 3. Huffman coding needs none.
size_t GenericContexts(bool huff, uint8_t tmpl) { return huff ? 0 : tmpl == 0 ? 65536 : 8192; }

size_t RefinementContexts(bool refine, uint8_t tmpl) {
  return refine ? refinement::ContextCount(tmpl) : 0;
}

// Binds the dictionary's Huffman tables; false when the flags name one that is not there.
bool BindDictTables(uint16_t flags, CustomTables* custom, symbol::SDDProc* sdd) {
  // Maps a two-bit field: 0 and 1 choose standard tables, 3 takes the next custom one, and 2
  // yields null, which the final test turns into a failure. Flags of 0x0C give the DH field the
  // value 3, so it gets the first custom table.
  auto pick = [&](uint32_t v, int t0, int t1) -> const huffman::Table* {
    if (v == 0) return Standard(t0);
    if (v == 1) return Standard(t1);
    if (v == 3) return custom->Next();
    return nullptr;
  };
  // These picks must stay in the order DH, DW, BMSIZE, AGGINST, because each custom choice uses up
  // one table of the shared list.
  sdd->SDHUFFDH = pick((flags >> 2) & 3, 4, 5);
  sdd->SDHUFFDW = pick((flags >> 4) & 3, 2, 3);
  sdd->SDHUFFBMSIZE = (flags & 0x40) ? custom->Next() : Standard(1);
  if (sdd->SDREFAGG) sdd->SDHUFFAGGINST = (flags & 0x80) ? custom->Next() : Standard(1);
  return sdd->SDHUFFDH != nullptr && sdd->SDHUFFDW != nullptr && sdd->SDHUFFBMSIZE != nullptr &&
         (!sdd->SDREFAGG || sdd->SDHUFFAGGINST != nullptr);
}

// Contexts inherited from the last referred-to dictionary that retained them, when they fit.
void InheritContexts(Document* doc, const Segment& seg, std::vector<arith::Ctx>* gb,
                     std::vector<arith::Ctx>* gr) {
  // Walks backwards and stops at the last segment of type 0, whether or not its context counts
  // match. A set with a different count, say 65536 against 8192 after a template change, is left
  // in its fresh state.
  for (auto it = seg.referred.rbegin(); it != seg.referred.rend(); ++it) {
    const Segment* ref = doc->FindSegmentByNumber(*it);
    if (ref == nullptr || ref->flags.type != 0) continue;
    if (ref->gb_contexts.size() == gb->size()) *gb = ref->gb_contexts;
    if (ref->gr_contexts.size() == gr->size()) *gr = ref->gr_contexts;
    return;
  }
}

}  // namespace

DecodeStatus ParseSymbolDict(Document* doc, Segment* seg) {
  bio::BitStream* stream = doc->Stream();
  auto flags_read = stream->ReadShortInteger();
  if (!flags_read.ok()) return FailRead(doc, "read flags", flags_read.error());
  const uint16_t flags = *flags_read;
  symbol::SDDProc sdd;
  sdd.SDHUFF = (flags & 1) != 0;
  sdd.SDREFAGG = (flags & 2) != 0;
  sdd.SDRTEMPLATE = (flags >> 12) & 1;
  if (!sdd.SDHUFF) {
    sdd.SDTEMPLATE = (flags >> 10) & 3;
    // Template 0 has four adaptive pixels, stored as x and y bytes, so 8 bytes; the other
    // templates have one, so 2.
    int n = sdd.SDTEMPLATE == 0 ? 8 : 2;
    for (int i = 0; i < n; ++i) {
      auto b = stream->Read1Byte();
      if (!b.ok()) return FailRead(doc, fmt::format("SDAT[{}]", i), b.error());
      sdd.SDAT[static_cast<size_t>(i)] = static_cast<int8_t>(*b);
    }
  }
  // Only refinement template 0 has adaptive pixels. The four bytes are absent from the stream
  // otherwise, so reading them regardless would shift the fields after them.
  if (sdd.SDREFAGG && sdd.SDRTEMPLATE == 0) {
    for (int i = 0; i < 4; ++i) {
      auto b = stream->Read1Byte();
      if (!b.ok()) return FailRead(doc, fmt::format("SDRAT[{}]", i), b.error());
      sdd.SDRAT[static_cast<size_t>(i)] = static_cast<int8_t>(*b);
    }
  }
  auto exported = stream->ReadInteger();
  if (!exported.ok()) return FailRead(doc, "SDNUMEXSYMS", exported.error());
  auto fresh = stream->ReadInteger();
  if (!fresh.ok()) return FailRead(doc, "SDNUMNEWSYMS", fresh.error());
  sdd.SDNUMEXSYMS = *exported;
  sdd.SDNUMNEWSYMS = *fresh;
  // Both counts come straight from the data, so they are capped before anything is sized or looped
  // by them.
  if (sdd.SDNUMNEWSYMS > kMaxSymbolsPerDict || sdd.SDNUMEXSYMS > kMaxSymbolsPerDict) {
    return doc->Fail(fmt::format("parseSymbolDict: symbol count {}/{} exceeds "
                                 "MaxSymbolsPerDict={}: ",
                                 sdd.SDNUMNEWSYMS, sdd.SDNUMEXSYMS, kMaxSymbolsPerDict),
                     ErrResourceBudgetExceeded);
  }
  // Input symbols are joined in the order of the referred list, and that order fixes their ids:
  // two dictionaries of 3 and 4 symbols give ids 0 to 2 and 3 to 6, with new symbols from 7 on.
  for (uint32_t n : seg->referred) {
    const Segment* ref = doc->FindSegmentByNumber(n);
    if (ref == nullptr) {
      return doc->Fail(fmt::format("parseSymbolDict: referenced segment #{} not found: ", n),
                       ErrMalformedInput);
    }
    if (ref->flags.type != 0 || !ref->symbol_dict) continue;
    // Tested before the insert, so the list does not grow past the cap and the narrowing to
    // uint32_t below loses nothing.
    if (sdd.SDINSYMS.size() + ref->symbol_dict->images.size() > kMaxSymbolsPerDict) {
      return doc->Fail(
          fmt::format("parseSymbolDict: aggregate input symbols {} exceeds "
                      "MaxSymbolsPerDict={}: ",
                      sdd.SDINSYMS.size() + ref->symbol_dict->images.size(), kMaxSymbolsPerDict),
          ErrResourceBudgetExceeded);
    }
    const auto& images = ref->symbol_dict->images;
    sdd.SDINSYMS.insert(sdd.SDINSYMS.end(), images.begin(), images.end());
  }
  sdd.SDNUMINSYMS = static_cast<uint32_t>(sdd.SDINSYMS.size());
  auto fallback = [&] {
    return doc->Fail(fmt::format("parseSymbolDict (segment #{}): unspecified failure at stream "
                                 "offset {}: ",
                                 seg->number, stream->GetOffset()),
                     ErrMalformedInput);
  };
  CustomTables custom(doc, *seg);
  if (sdd.SDHUFF && !BindDictTables(flags, &custom, &sdd)) return fallback();
  std::vector<arith::Ctx> gb(GenericContexts(sdd.SDHUFF, sdd.SDTEMPLATE));
  std::vector<arith::Ctx> gr(RefinementContexts(sdd.SDREFAGG, sdd.SDRTEMPLATE));
  // Has to follow the sizing of both vectors, since inheritance compares sizes.
  if (flags & 0x100) InheritContexts(doc, *seg, &gb, &gr);
  base::Result<symbol::Dict> dict = [&]() -> base::Result<symbol::Dict> {
    if (sdd.SDHUFF) {
      auto d = sdd.DecodeHuffman(stream, gb, gr, doc->Work());
      // Runs whether or not the decode succeeded, so the stream is left on a byte boundary either
      // way.
      stream->AlignByte();
      return d;
    }
    arith::Decoder decoder(stream, doc->Work());
    auto d = sdd.DecodeArith(&decoder, gb, gr, doc->Work());
    FinishArith(stream);
    return d;
  }();
  if (!dict.ok()) {
    return doc->Fail(
        fmt::format("parseSymbolDict: decode (SDHUFF={} SDREFAGG={} SDTEMPLATE={}, "
                    "{} new / {} exported): ",
                    sdd.SDHUFF, sdd.SDREFAGG, sdd.SDTEMPLATE, sdd.SDNUMNEWSYMS, sdd.SDNUMEXSYMS),
        ClassifyLeafErr(dict.error()));
  }
  // Re-exported input symbols are shared, so only the new ones add pixels.
  std::unordered_set<const page::Image*> inputs;
  for (const symbol::Symbol& s : sdd.SDINSYMS) inputs.insert(s.get());
  uint64_t bytes = dict->images.size() * sizeof(symbol::Symbol);
  for (const symbol::Symbol& s : dict->images) {
    if (s && !inputs.contains(s.get())) bytes += KeptBytes(*s, true);
  }
  // Done after decoding, when the contexts hold the adapted statistics that a later dictionary
  // with flag 0x100 can start from. The sizes are read from the segment because the local vectors
  // have been moved from.
  if (flags & 0x200) {
    seg->gb_contexts = std::move(gb);
    seg->gr_contexts = std::move(gr);
    bytes += (seg->gb_contexts.size() + seg->gr_contexts.size()) * sizeof(arith::Ctx);
  }
  // Charged before the dictionary is attached, so one that goes past the memory budget is not left
  // on the segment for others to draw symbols from.
  if (auto err = doc->ChargeMemory(seg, bytes)) return doc->Fail("", *err);
  seg->symbol_dict = std::make_shared<symbol::Dict>(std::move(*dict));
  seg->result_type = kResultSymbols;
  return kStatusContinue;
}

namespace {

// Binds the text region's Huffman tables; false when a field holds a value that fails.
bool BindTextTables(uint16_t hflags, bool refine, CustomTables* custom, symbol::TRDProc* trd) {
  // Turns false solely for value 2 in a field that has no third standard table, which a t2 of 0
  // marks.
  bool ok = true;
  auto pick = [&](uint32_t v, int t0, int t1, int t2) -> const huffman::Table* {
    switch (v) {
      case 0:
        return Standard(t0);
      case 1:
        return Standard(t1);
      case 2:
        if (t2 == 0) ok = false;
        return t2 == 0 ? nullptr : Standard(t2);
      default:
        return custom->Next();
    }
  };
  // Fields are bound in the order of their bits, which is also the order custom tables are taken
  // in: if only FS and DT hold 3, FS gets the first table and DT the second.
  trd->SBHUFFFS = pick(hflags & 3, 6, 7, 0);
  trd->SBHUFFDS = pick((hflags >> 2) & 3, 8, 9, 10);
  trd->SBHUFFDT = pick((hflags >> 4) & 3, 11, 12, 13);
  // Without refinement the four fields read as 0, so stray bits there neither use up custom tables
  // nor cause a failure.
  auto refine_field = [&](int shift) { return refine ? (hflags >> shift) & 3u : 0u; };
  trd->SBHUFFRDW = pick(refine_field(6), 14, 15, 0);
  trd->SBHUFFRDH = pick(refine_field(8), 14, 15, 0);
  trd->SBHUFFRDX = pick(refine_field(10), 14, 15, 0);
  trd->SBHUFFRDY = pick(refine_field(12), 14, 15, 0);
  trd->SBHUFFRSIZE = refine && (hflags & 0x4000) ? custom->Next() : Standard(1);
  return ok;
}

}  // namespace

DecodeStatus ParseTextRegion(Document* doc, Segment* seg) {
  RegionInfo info;
  if (doc->ParseRegionInfo(&info) != kStatusContinue) return kStatusFailed;
  bio::BitStream* stream = doc->Stream();
  auto flags_read = stream->ReadShortInteger();
  if (!flags_read.ok()) return kStatusFailed;
  const uint16_t flags = *flags_read;
  symbol::TRDProc trd;
  trd.SBW = info.width;
  trd.SBH = info.height;
  trd.SBHUFF = (flags & 1) != 0;
  trd.SBREFINE = (flags & 2) != 0;
  // The two-bit field is a logarithm: 0 to 3 give strips of 1, 2, 4 or 8.
  trd.SBSTRIPS = 1u << ((flags >> 2) & 3);
  trd.REFCORNER = (flags >> 4) & 3;
  trd.TRANSPOSED = (flags & 0x40) != 0;
  trd.SBCOMBOP = (flags >> 7) & 3;
  trd.SBDEFPIXEL = (flags & 0x200) != 0;
  trd.SBDSOFFSET = (flags >> 10) & 0x1F;
  trd.SBRTEMPLATE = (flags >> 15) & 1;
  uint16_t hflags = 0;
  if (trd.SBHUFF) {
    auto h = stream->ReadShortInteger();
    if (!h.ok()) return kStatusFailed;
    hflags = *h;
  }
  if (trd.SBREFINE && trd.SBRTEMPLATE == 0 && !ReadSignedBytes(stream, 4, trd.SBRAT.data())) {
    return kStatusFailed;
  }
  auto instances = stream->ReadInteger();
  if (!instances.ok()) return kStatusFailed;
  trd.SBNUMINSTANCES = *instances;
  if (trd.SBNUMINSTANCES > kMaxInstances) {
    return doc->Fail(
        fmt::format("parseTextRegion: SBNUMINSTANCES={} exceeds budget: ", trd.SBNUMINSTANCES),
        ErrResourceBudgetExceeded);
  }
  // Holding the dictionaries here keeps their bitmaps alive while the decoder works with bare
  // pointers to them.
  std::vector<std::shared_ptr<const symbol::Dict>> dicts;
  // Summed in 64 bits so that many large dictionaries cannot wrap the total before it is checked.
  uint64_t num_syms = 0;
  for (uint32_t n : seg->referred) {
    const Segment* ref = doc->FindSegmentByNumber(n);
    if (ref == nullptr) {
      return doc->Fail(fmt::format("parseTextRegion: referenced segment #{} missing: ", n),
                       ErrMalformedInput);
    }
    if (ref->flags.type != 0 || !ref->symbol_dict) continue;
    num_syms += ref->symbol_dict->NumImages();
    dicts.push_back(ref->symbol_dict);
  }
  // A total caught here would also fail the next, tighter test; coming first only decides which
  // message is reported.
  if (num_syms > UINT32_MAX) {
    return doc->Fail(
        fmt::format("parseTextRegion: aggregate SBNUMSYMS={} exceeds uint32 range: ", num_syms),
        ErrResourceBudgetExceeded);
  }
  if (num_syms > kMaxSymbolsPerDict) {
    return doc->Fail(fmt::format("parseTextRegion: aggregate SBNUMSYMS={} exceeds "
                                 "MaxSymbolsPerDict={}: ",
                                 num_syms, kMaxSymbolsPerDict),
                     ErrResourceBudgetExceeded);
  }
  trd.SBNUMSYMS = static_cast<uint32_t>(num_syms);
  // Flattens the dictionaries in referred order, so an index in this list is the symbol id the
  // region data uses. It must outlive the decode, because SBSYMS is only a view of it.
  std::vector<const page::Image*> syms;
  syms.reserve(static_cast<size_t>(num_syms));
  for (const auto& d : dicts) {
    for (const symbol::Symbol& s : d->images) syms.push_back(s.get());
  }
  trd.SBSYMS = syms;
  if (trd.SBHUFF) {
    // The id codes sit between the instance count and the instance data, and the instance data
    // begins on the next byte boundary.
    std::optional<std::vector<huffman::Code>> codes =
        DecodeSymbolIDHuffmanTable(stream, trd.SBNUMSYMS);
    if (!codes) return kStatusFailed;
    trd.SBSYMCODES = std::move(*codes);
    stream->AlignByte();
    CustomTables custom(doc, *seg);
    if (!BindTextTables(hflags, trd.SBREFINE, &custom, &trd)) return kStatusFailed;
  } else {
    // Arithmetic coding uses ids of fixed length: 5 symbols need 3 bits, 1 symbol needs none.
    trd.SBSYMCODELEN = symbol::CodeLength(trd.SBNUMSYMS);
  }
  std::vector<arith::Ctx> gr(RefinementContexts(trd.SBREFINE, trd.SBRTEMPLATE));
  seg->result_type = kResultBitmap;
  base::Result<std::unique_ptr<page::Image>> region = [&] {
    if (trd.SBHUFF) {
      auto r = trd.DecodeHuffman(stream, gr, doc->Work());
      stream->AlignByte();
      return r;
    }
    arith::Decoder decoder(stream, doc->Work());
    auto r = trd.DecodeArith(&decoder, gr, nullptr, doc->Work());
    FinishArith(stream);
    return r;
  }();
  if (!region.ok()) {
    return doc->Fail(fmt::format("parseTextRegion: SBHUFF={} SBREFINE={} SBNUMINSTANCES={}: ",
                                 trd.SBHUFF, trd.SBREFINE, trd.SBNUMINSTANCES),
                     ClassifyLeafErr(region.error()));
  }
  return KeepOrCompose(doc, seg, info, std::move(*region), 0, 0);
}

}  // namespace tavry::jbig2::segment
