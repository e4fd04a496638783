/*
 * Turns a parameter record and coded data into one bitmap. The arithmetic calls check the size,
 * reset the progress fields and hand over to a row loop chosen by the bitmap's dimensions. That
 * loop advances loop_index in the record, from which the range of decoded rows is taken
 * afterwards, while its stop reason picks the error. The MMR call passes the stream to the G4
 * decoder and inverts the result. Contexts and work budget belong to the caller and are not reset
 * here.
 */
#include "pdfrender/jbig2/generic/generic.h"

#include "pdfrender/jbig2/generic/arith_rows.h"
#include "pdfrender/jbig2/mmr/mmr.h"

namespace tavry::jbig2::generic {

using base::Error;
using base::Result;

// One context per value of the template's context bits: 16 bits give 65,536, 13 give 8,192 and 10
// give 1,024.
size_t ContextCount(uint8_t gb_template) {
  switch (gb_template) {
    case 0:
      return 65536;
    case 1:
      return 8192;
    default:
      return 1024;
  }
}

namespace {

bool TooLarge(const Proc& proc) {
  return proc.GBW > state::kMaxImageSize || proc.GBH > state::kMaxImageSize;
}

Result<void> RunRows(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                     std::span<arith::Ctx> contexts, state::WorkBudget* work) {
  if (contexts.size() < ContextCount(proc->GBTEMPLATE)) {
    return Error::New("generic: context array too small");
  }
  proc->replace_rect = {0, static_cast<uint32_t>(proc->loop_index),
                        static_cast<uint32_t>(bitmap->Width()),
                        static_cast<uint32_t>(proc->loop_index)};
  // The windowed loop walks whole row bytes by the bitmap's stride, so the widths must match
  // exactly; extra rows below GBH are left alone.
  bool windowed = bitmap->Width() == static_cast<int32_t>(proc->GBW) &&
                  bitmap->Height() >= static_cast<int32_t>(proc->GBH);
  RowsStop stop = windowed ? DecodeWindowedRows(proc, bitmap, decoder, contexts, work)
                           : DecodeGeneralRows(proc, bitmap, decoder, contexts, work);
  // loop_index moves on only after a finished row, so bottom excludes a row that stopped midway.
  // It must be read before kDone sets it back to 0.
  proc->replace_rect.bottom = static_cast<uint32_t>(proc->loop_index);
  switch (stop) {
    case RowsStop::kDone:
      proc->loop_index = 0;
      return base::Ok();
    case RowsStop::kBudget:
      return state::WorkBudgetError();
    default:
      return Error::New("decoding error");
  }
}

}  // namespace

Result<std::unique_ptr<page::Image>> DecodeArith(Proc* proc, arith::Decoder* decoder,
                                                 std::span<arith::Ctx> contexts,
                                                 state::WorkBudget* work) {
  if (TooLarge(*proc)) {
    return Error::Wrap("generic: GBW/GBH exceeds MaxImageSize: ", state::ErrResourceBudgetExceeded);
  }
  std::unique_ptr<page::Image> bitmap =
      page::Image::New(static_cast<int32_t>(proc->GBW), static_cast<int32_t>(proc->GBH));
  if (!bitmap) {
    return Error::Wrap("generic: failed to create image: ", state::ErrResourceBudgetExceeded);
  }
  TAVRY_RETURN_IF_ERROR(DecodeArithInto(proc, bitmap.get(), decoder, contexts, work));
  return bitmap;
}

Result<void> DecodeArithInto(Proc* proc, page::Image* bitmap, arith::Decoder* decoder,
                             std::span<arith::Ctx> contexts, state::WorkBudget* work) {
  if (TooLarge(*proc)) {
    return Error::Wrap("generic: GBW/GBH exceeds MaxImageSize: ", state::ErrResourceBudgetExceeded);
  }
  proc->loop_index = 0;
  proc->ltp = 0;
  return RunRows(proc, bitmap, decoder, contexts, work);
}

Result<void> DecodeMMR(Proc* proc, std::unique_ptr<page::Image>* bitmap, bio::BitStream* stream) {
  if (TooLarge(*proc)) {
    return Error::Wrap("generic: MMR GBW/GBH exceeds MaxImageSize: ",
                       state::ErrResourceBudgetExceeded);
  }
  *bitmap = page::Image::New(static_cast<int32_t>(proc->GBW), static_cast<int32_t>(proc->GBH));
  if (!*bitmap) {
    return Error::Wrap("generic: MMR failed to create image: ", state::ErrResourceBudgetExceeded);
  }
  // A failure returns before the inversion and before replace_rect is set, so the rectangle keeps
  // its earlier value.
  if (Result<void> r = mmr::DecodeG4(stream, bitmap->get()); !r.ok()) {
    return Error::Wrap("generic: MMR decode: ", r.error());
  }
  (*bitmap)->Invert();
  proc->replace_rect = {0, 0, proc->GBW, proc->GBH};
  return base::Ok();
}

}  // namespace tavry::jbig2::generic
