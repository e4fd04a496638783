// Generic, refinement, pattern and halftone segments.
#include <fmt/format.h>

#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/refinement/refinement.h"
#include "pdfrender/jbig2/segment/document.h"
#include "pdfrender/jbig2/segment/segment_io.h"

namespace tavry::jbig2::segment {

using base::Error;

// Last step of the region parsers here. It takes ownership of `region`: a kept bitmap moves to the
// segment and ignores the shift, a composed one is freed on return. The charge comes before the
// move, so a segment over budget never holds the image.
DecodeStatus KeepOrCompose(Document* doc, Segment* seg, const RegionInfo& info,
                           std::unique_ptr<page::Image> region, int64_t dx, int64_t dy) {
  if (IsIntermediateRegion(seg->flags.type)) {
    if (auto err = doc->ChargeMemory(seg, KeptBytes(*region, false))) return doc->Fail("", *err);
    seg->image = std::move(region);
    return kStatusContinue;
  }
  return doc->ComposeRegion(info, *region, dx, dy);
}

void FinishArith(bio::BitStream* stream) {
  // The marker is counted in whole bytes, so a partly read byte has to be finished first.
  stream->AlignByte();
  stream->AddOffset(2);
}

// Reads region information, flags and adaptive template offsets in stream order, then decodes by
// one of three ways: MMR into a new bitmap, arithmetic into a new bitmap, or arithmetic straight
// into the page. Short reads return kStatusFailed without a text of their own, while decoding
// errors are recorded through Fail.
DecodeStatus ParseGenericRegion(Document* doc, Segment* seg) {
  RegionInfo info;
  if (doc->ParseRegionInfo(&info) != kStatusContinue) return kStatusFailed;
  bio::BitStream* stream = doc->Stream();
  generic::Proc proc;
  proc.GBW = info.width;
  proc.GBH = info.height;
  auto flags = stream->Read1Byte();
  if (!flags.ok()) return kStatusFailed;
  // For example, flags 0x0A give MMR off, template 1 and TPGDON on.
  proc.MMR = (*flags & 1) != 0;
  proc.GBTEMPLATE = (*flags >> 1) & 3;
  proc.TPGDON = (*flags & 8) != 0;
  // Template 0 has four (x, y) offset pairs and the others have one. MMR data has none, so reading
  // them there would consume coded data.
  if (!proc.MMR && !ReadSignedBytes(stream, proc.GBTEMPLATE == 0 ? 8 : 2, proc.GBAT.data())) {
    return kStatusFailed;
  }
  seg->result_type = kResultBitmap;
  page::Image* page = doc->Page();
  uint32_t op = info.flags & 7;
  // An untouched page with default pixel 0 is white, so a full-page OR or REPLACE region can be
  // decoded straight into it.
  bool into_page =
      !proc.MMR && doc->PageVirgin() && page != nullptr && !IsIntermediateRegion(seg->flags.type) &&
      info.x == 0 && info.y == 0 && info.width == static_cast<uint32_t>(page->Width()) &&
      info.height == static_cast<uint32_t>(page->Height()) &&
      (op == page::kComposeOr || op == page::kComposeReplace) && !doc->LatestPageStriped();
  std::unique_ptr<page::Image> region;
  base::Result<void> decoded = base::Ok();
  if (proc.MMR) {
    decoded = generic::DecodeMMR(&proc, &region, stream);
    stream->AlignByte();
  } else {
    // Fresh contexts for each region, so no statistics carry over from an earlier segment. Their
    // number depends on the template.
    std::vector<arith::Ctx> contexts(generic::ContextCount(proc.GBTEMPLATE));
    arith::Decoder decoder(stream, doc->Work());
    if (into_page) {
      decoded = generic::DecodeArithInto(&proc, page, &decoder, contexts, doc->Work());
    } else {
      auto result = generic::DecodeArith(&proc, &decoder, contexts, doc->Work());
      if (result.ok()) {
        region = std::move(*result);
      } else {
        decoded = result.error();
      }
    }
    // Runs before the result is checked, so the stream is moved past the marker after a failed
    // decode too.
    FinishArith(stream);
  }
  if (!decoded.ok()) return doc->Fail("parseGenericRegion: ", ClassifyLeafErr(decoded.error()));
  // The pixels are already in place, so there is nothing to compose. Clearing the flag sends the
  // next full-page region through composition; otherwise it would be decoded over this one.
  if (into_page) {
    doc->SetPageVirgin(false);
    return kStatusContinue;
  }
  // Guards the dereference in KeepOrCompose against a decode that reports success but yields no
  // bitmap.
  if (!region) return kStatusFailed;
  return KeepOrCompose(doc, seg, info, std::move(region), proc.replace_rect.left,
                       proc.replace_rect.top);
}

DecodeStatus ParseGenericRefinementRegion(Document* doc, Segment* seg) {
  RegionInfo info;
  if (doc->ParseRegionInfo(&info) != kStatusContinue) return kStatusFailed;
  bio::BitStream* stream = doc->Stream();
  auto flags = stream->Read1Byte();
  if (!flags.ok()) return kStatusFailed;
  refinement::Proc proc;
  proc.GRW = static_cast<int32_t>(info.width);
  proc.GRH = static_cast<int32_t>(info.height);
  proc.GRTEMPLATE = *flags & 1;
  proc.TPGRON = (*flags & 2) != 0;
  if (proc.GRTEMPLATE == 0 && !ReadSignedBytes(stream, 4, proc.GRAT.data())) return kStatusFailed;
  // GRREFERENCE is a plain pointer, so these two owners are declared outside the branches and live
  // until decoding is over.
  std::unique_ptr<page::Image> from_page;
  std::shared_ptr<const page::Image> reference;
  if (seg->referred.empty()) {
    if (doc->Page() != nullptr) {
      from_page = doc->Page()->SubImage(static_cast<int32_t>(info.x), static_cast<int32_t>(info.y),
                                        proc.GRW, proc.GRH, doc->Work());
    }
    proc.GRREFERENCE = from_page.get();
  } else {
    const Segment* ref = nullptr;
    // Takes the first intermediate region and passes over other kinds: with references to a type 0
    // and then a type 36 segment, the second is used. A number that cannot be found before that
    // point fails the segment. If none is intermediate, `ref` is the last one and must still hold
    // an image.
    for (uint32_t n : seg->referred) {
      ref = doc->FindSegmentByNumber(n);
      if (ref == nullptr) return kStatusFailed;
      if (IsIntermediateRegion(ref->flags.type)) break;
    }
    if (ref->image == nullptr) return kStatusFailed;
    reference = ref->image;  // kept alive even if the segment list moves
    proc.GRREFERENCE = reference.get();
  }
  seg->result_type = kResultBitmap;
  std::vector<arith::Ctx> contexts(refinement::ContextCount(proc.GRTEMPLATE));
  arith::Decoder decoder(stream, doc->Work());
  auto region = proc.Decode(&decoder, contexts, doc->Work());
  FinishArith(stream);
  if (!region.ok()) {
    return doc->Fail("parseGenericRefinementRegion: ", ClassifyLeafErr(region.error()));
  }
  return KeepOrCompose(doc, seg, info, std::move(*region), 0, 0);
}

DecodeStatus ParsePatternDict(Document* doc, Segment* seg) {
  bio::BitStream* stream = doc->Stream();
  auto flags = stream->Read1Byte();
  auto pw = stream->Read1Byte();
  auto ph = stream->Read1Byte();
  auto graymax = stream->ReadInteger();
  if (!flags.ok() || !pw.ok() || !ph.ok() || !graymax.ok()) return kStatusFailed;
  // GRAYMAX is the highest pattern index, so this allows at most 65536 patterns.
  if (*graymax > 65535) return kStatusFailed;
  halftone::PDDProc proc;
  proc.HDMMR = (*flags & 1) != 0;
  proc.HDTEMPLATE = (*flags >> 1) & 3;
  proc.HDPW = *pw;
  proc.HDPH = *ph;
  proc.GRAYMAX = *graymax;
  seg->result_type = kResultPatterns;
  // Both coding methods reposition the stream before returning, so the error check below is shared
  // and comes after that step.
  base::Result<halftone::PatternDict> dict = [&]() -> base::Result<halftone::PatternDict> {
    if (proc.HDMMR) {
      auto d = proc.DecodeMMR(stream, doc->Work());
      stream->AlignByte();
      return d;
    }
    std::vector<arith::Ctx> contexts(generic::ContextCount(proc.HDTEMPLATE));
    arith::Decoder decoder(stream, doc->Work());
    auto d = proc.DecodeArith(&decoder, contexts, doc->Work());
    FinishArith(stream);
    return d;
  }();
  if (!dict.ok()) return doc->Fail("parsePatternDict: ", ClassifyLeafErr(dict.error()));
  // Patterns are drawn repeatedly, so their shifted copies count as well: a stride of 4 and 8 rows
  // make 32 + 7 * 5 * 8 = 312 bytes. Null patterns count as 0.
  uint64_t bytes = 0;
  for (const auto& p : dict->HDPATS) bytes += p ? KeptBytes(*p, true) : 0;
  if (auto err = doc->ChargeMemory(seg, bytes)) return doc->Fail("", *err);
  seg->pattern_dict = std::make_shared<halftone::PatternDict>(std::move(*dict));
  return kStatusContinue;
}

DecodeStatus ParseHalftoneRegion(Document* doc, Segment* seg) {
  RegionInfo info;
  if (doc->ParseRegionInfo(&info) != kStatusContinue) return kStatusFailed;
  bio::BitStream* stream = doc->Stream();
  auto flags = stream->Read1Byte();
  auto gw = stream->ReadInteger();
  auto gh = stream->ReadInteger();
  auto gx = stream->ReadInteger();
  auto gy = stream->ReadInteger();
  auto rx = stream->ReadShortInteger();
  auto ry = stream->ReadShortInteger();
  if (!flags.ok() || !gw.ok() || !gh.ok() || !gx.ok() || !gy.ok() || !rx.ok() || !ry.ok()) {
    return kStatusFailed;
  }
  if (seg->referred.size() != 1) return kStatusFailed;
  const Segment* ref = doc->FindSegmentByNumber(seg->referred[0]);
  if (ref == nullptr || ref->flags.type != 16 || ref->pattern_dict == nullptr ||
      ref->pattern_dict->NUMPATS == 0) {
    return kStatusFailed;
  }
  // Shares ownership so that the patterns stay alive while `proc` uses them.
  std::shared_ptr<const halftone::PatternDict> patterns = ref->pattern_dict;
  halftone::HTRDProc proc;
  proc.HBW = info.width;
  proc.HBH = info.height;
  // For example, flags 0x94 give MMR off, template 2, no skipping, operator 1 and default pixel 1.
  proc.HMMR = (*flags & 1) != 0;
  proc.HTEMPLATE = (*flags >> 1) & 3;
  proc.HENABLESKIP = (*flags & 8) != 0;
  proc.HCOMBOP = (*flags >> 4) & 7;
  proc.HDEFPIXEL = (*flags & 0x80) != 0;
  proc.HGW = *gw;
  proc.HGH = *gh;
  // The grid origin is signed and may lie outside the region: 0xFFFFFF00 becomes -256.
  proc.HGX = static_cast<int32_t>(*gx);
  proc.HGY = static_cast<int32_t>(*gy);
  proc.HRX = *rx;
  proc.HRY = *ry;
  proc.HNUMPATS = patterns->NUMPATS;
  proc.HPATS = patterns->Patterns();
  // The cell size comes from the first pattern. Dictionary pattern sizes are read from single
  // bytes, so they fit uint8_t.
  if (!proc.HPATS.empty() && proc.HPATS[0] != nullptr) {
    proc.HPW = static_cast<uint8_t>(proc.HPATS[0]->Width());
    proc.HPH = static_cast<uint8_t>(proc.HPATS[0]->Height());
  }
  seg->result_type = kResultBitmap;
  base::Result<std::unique_ptr<page::Image>> region = [&] {
    if (proc.HMMR) {
      stream->AlignByte();
      auto r = proc.DecodeMMR(stream, doc->Work());
      stream->AlignByte();
      return r;
    }
    std::vector<arith::Ctx> contexts(generic::ContextCount(proc.HTEMPLATE));
    arith::Decoder decoder(stream, doc->Work());
    auto r = proc.DecodeArith(&decoder, contexts, doc->Work());
    FinishArith(stream);
    return r;
  }();
  if (!region.ok()) return doc->Fail("parseHalftoneRegion: ", ClassifyLeafErr(region.error()));
  return KeepOrCompose(doc, seg, info, std::move(*region), 0, 0);
}

}  // namespace tavry::jbig2::segment
