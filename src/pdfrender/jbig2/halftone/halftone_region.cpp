/*
 * Decodes a halftone region in three stages: reading one bitplane per bit of the gray value,
 * undoing the Gray coding, and drawing a pattern for each grid cell. Both entry points check the
 * grid limits before allocating anything of the grid's size, then share the last two stages. They
 * differ in the plane coder and in the skip bitmap, which only the arithmetic path builds. Skip
 * test and drawing use the same cell placement, so they agree on where a cell lies.
 */
#include <algorithm>
#include <array>
#include <climits>

#include "fmt/format.h"
#include "pdfrender/jbig2/generic/generic.h"
#include "pdfrender/jbig2/halftone/halftone.h"
#include "pdfrender/jbig2/mmr/mmr.h"

namespace tavry::jbig2::halftone {

using base::Error;
using base::Result;

namespace {

// Where the pattern of cell (mg, ng) goes, in 64 bits with arithmetic shifts; clamped to 32
// bits, which keeps a far-off place far off.
struct Place {
  int64_t x, y;
};

// The grid origin and steps are in 1/256 pixel, and the shift rounds towards minus infinity: with
// HRX 1024 and a zero origin, cell (0, 2) lands at x = 2048 >> 8 = 8, while an HGX of -1 gives -1,
// not 0.
Place CellPlace(const HTRDProc& h, uint32_t mg, uint32_t ng) {
  int64_t x = (int64_t{h.HGX} + int64_t{mg} * h.HRY + int64_t{ng} * h.HRX) >> 8;
  int64_t y = (int64_t{h.HGY} + int64_t{mg} * h.HRX - int64_t{ng} * h.HRY) >> 8;
  return {x, y};
}

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Needs both the error kind and a budget that really ran out; a failure that meets just one of
// them is reported by the callers as an ordinary decoding failure.
bool IsBudgetError(const Error& err, const state::WorkBudget& work) {
  return base::Is(err, state::ErrResourceBudgetExceeded) && work.Exceeded();
}

// Turns the Gray-coded planes (most significant last) into binary ones.
Result<void> UngrayPlanes(std::vector<std::unique_ptr<page::Image>>* planes,
                          state::WorkBudget* work) {
  // Must run from the top down, because plane i has to be binary before it is XORed into plane i -
  // 1. Gray value 2 is coded as 11; plane 0 becomes 1 ^ 1 = 0, which gives 10 again. With no plane
  // or one plane there is nothing to do.
  for (size_t i = planes->size(); i-- > 1;) {
    (*planes)[i]->ComposeTo((*planes)[i - 1].get(), 0, 0, page::kComposeXor, work);
    TAVRY_RETURN_IF_ERROR(work->Check());
  }
  return base::Ok();
}

}  // namespace

Result<void> HTRDProc::ValidateGridBudget() const {
  if (HGW > state::kMaxImageSize || HGH > state::kMaxImageSize) {
    return Error::Wrap("halftone: HGW/HGH exceeds MaxImageSize: ",
                       state::ErrResourceBudgetExceeded);
  }
  uint64_t cells = uint64_t{HGW} * HGH;
  if (cells > state::kMaxGridCells) {
    return Error::WrapText(
        fmt::format("halftone: HGW*HGH ({}) exceeds MaxGridCells ({}): {}", cells,
                    state::kMaxGridCells, state::ErrResourceBudgetExceeded.Text()),
        state::ErrResourceBudgetExceeded);
  }
  return base::Ok();
}

// The smallest b with 2^b >= HNUMPATS: 4 patterns need 2 planes, 5 need 3. For 0 or 1 patterns it
// is 0, so no plane is read and the gray value of each cell is 0.
uint32_t HTRDProc::Hbpp() const {
  uint32_t b = 0;
  while (b < 32 && (uint64_t{1} << b) < HNUMPATS) ++b;
  return b;
}

Result<std::unique_ptr<page::Image>> HTRDProc::DecodeArith(arith::Decoder* decoder,
                                                           std::span<arith::Ctx> contexts,
                                                           state::WorkBudget* work) const {
  TAVRY_RETURN_IF_ERROR(ValidateGridBudget());
  std::unique_ptr<page::Image> skip;
  if (HENABLESKIP) {
    skip = page::Image::New(static_cast<int32_t>(HGW), static_cast<int32_t>(HGH));
    if (!skip) return Error::New("failed to create skip image");
    for (uint32_t mg = 0; mg < HGH; ++mg) {
      for (uint32_t ng = 0; ng < HGW; ++ng) {
        Place p = CellPlace(*this, mg, ng);
        // With HPW 4, a cell at x = -4 ends just before column 0 and is skipped, while one at x =
        // -3 still shows a column and must stay coded.
        bool outside =
            p.x + HPW <= 0 || p.x >= int64_t{HBW} || p.y + HPH <= 0 || p.y >= int64_t{HBH};
        if (outside) skip->SetPixel(static_cast<int32_t>(ng), static_cast<int32_t>(mg), 1);
      }
    }
  }
  generic::Proc proc;
  proc.GBW = HGW;
  proc.GBH = HGH;
  proc.GBTEMPLATE = HTEMPLATE;
  proc.USESKIP = HENABLESKIP;
  // Borrowed: `skip` keeps the bitmap alive until all planes are decoded, and is null when
  // HENABLESKIP is off.
  proc.SKIP = skip.get();
  // The adaptive pixels follow from the template and are not read from the stream; template 0
  // takes three further pairs below.
  int8_t at_x = HTEMPLATE <= 1 ? 3 : 2;
  proc.GBAT = {at_x, -1, 0, 0, 0, 0, 0, 0};
  if (HTEMPLATE == 0) proc.GBAT = {at_x, -1, -3, -1, 2, -2, -2, -2};
  uint32_t hbpp = Hbpp();
  std::vector<std::unique_ptr<page::Image>> planes(hbpp);
  // The most significant plane comes first in the data, and the index is the bit's weight. Decoder
  // and contexts carry on from plane to plane, so the order cannot change.
  for (uint32_t i = hbpp; i-- > 0;) {
    Result<std::unique_ptr<page::Image>> plane =
        generic::DecodeArith(&proc, decoder, contexts, work);
    if (!plane.ok()) {
      if (IsBudgetError(plane.error(), *work)) return plane.error();
      return Error::New("arith decoding failure");
    }
    if (!*plane) return Error::New("failed to decode plane");
    planes[i] = std::move(*plane);
  }
  TAVRY_RETURN_IF_ERROR(UngrayPlanes(&planes, work));
  return DecodeImage(planes, work);
}

Result<std::unique_ptr<page::Image>> HTRDProc::DecodeMMR(bio::BitStream* stream,
                                                         state::WorkBudget* work) const {
  TAVRY_RETURN_IF_ERROR(ValidateGridBudget());
  uint32_t hbpp = Hbpp();
  std::vector<std::unique_ptr<page::Image>> planes(hbpp);
  for (uint32_t i = hbpp; i-- > 0;) {
    mmr::Decompressor mmr(static_cast<int32_t>(HGW), static_cast<int32_t>(HGH), stream);
    TAVRY_ASSIGN_OR_RETURN(planes[i], mmr.Uncompress());
  }
  TAVRY_RETURN_IF_ERROR(UngrayPlanes(&planes, work));
  return DecodeImage(planes, work);
}

Result<std::unique_ptr<page::Image>> HTRDProc::DecodeImage(
    const std::vector<std::unique_ptr<page::Image>>& planes, state::WorkBudget* work) const {
  std::unique_ptr<page::Image> region =
      page::Image::New(static_cast<int32_t>(std::min<uint32_t>(HBW, INT32_MAX)),
                       static_cast<int32_t>(std::min<uint32_t>(HBH, INT32_MAX)));
  if (!region) return Error::New("failed to create target image");
  if (HDEFPIXEL) region->Fill(true);
  // Clamped, not cut: a plain cast would turn 2^32 into 0, which is a different operator value.
  const uint32_t op = static_cast<uint32_t>(std::min<uint64_t>(HCOMBOP, UINT32_MAX));
  for (uint32_t mg = 0; mg < HGH; ++mg) {
    std::array<const uint8_t*, 32> rows{};
    const size_t bits = std::min<size_t>(planes.size(), rows.size());
    for (size_t i = 0; i < bits; ++i) rows[i] = planes[i]->Row(static_cast<int32_t>(mg));
    for (uint32_t ng = 0; ng < HGW; ++ng) {
      uint64_t gray = 0;
      for (size_t i = 0; i < bits; ++i) {
        // The leftmost pixel is the top bit of its byte: ng = 10 reads byte 1 shifted right by 5.
        gray |= static_cast<uint64_t>((rows[i][ng >> 3] >> (7 - (ng & 7))) & 1) << i;
      }
      // Reachable whenever HNUMPATS is not a power of two: 5 patterns use 3 planes, which can
      // spell 7.
      if (gray >= HNUMPATS) {
        return Error::WrapText(fmt::format("halftone: gsval {} out of range [0,{}): {}", gray,
                                           HNUMPATS, state::ErrMalformedInput.Text()),
                               state::ErrMalformedInput);
      }
      // A list shorter than HNUMPATS or a null entry is no error; the cell leaves the region as it
      // is.
      const page::Image* pattern = gray < HPATS.size() ? HPATS[gray] : nullptr;
      if (pattern == nullptr) continue;
      Place p = CellPlace(*this, mg, ng);
      pattern->ComposeTo(region.get(), Clamp32(p.x), Clamp32(p.y), op, work);
      TAVRY_RETURN_IF_ERROR(work->Check());
    }
  }
  return region;
}

}  // namespace tavry::jbig2::halftone
