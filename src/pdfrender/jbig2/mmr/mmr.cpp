/*
 * Decodes each row into a list of the columns where the colour changes, read against the list of
 * the row above, and paints the bitmap from these lists. Uncompress owns both lists and copies the
 * current one over the reference after each row. Codes are looked up without moving the stream;
 * whoever accepts a code advances the position by its length. DecodeG4 runs this on a separate
 * bitmap and copies the complement out only after success.
 */
#include "pdfrender/jbig2/mmr/mmr.h"

#include <algorithm>
#include <climits>

#include "pdfrender/jbig2/state/state.h"

namespace tavry::jbig2::mmr {

using base::Error;
using base::Result;

namespace {
// Leaves headroom: a sum at the cap plus one more code's value still fits in int32_t before
// std::min cuts it back.
constexpr int32_t kRunCap = INT32_MAX / 4;
}  // namespace

// Peeks at the next 24 bits. The word is cached under its bit position, so a second lookup at the
// same place needs no read; the initial offset of -1 matches no position. Zero padding lets the
// last codes be looked up when fewer than 24 bits remain.
Result<uint32_t> Decompressor::NextCodeWord() {
  int64_t pos = static_cast<int64_t>(stream_->GetBitPos());
  if (pos != last_offset_) {
    TAVRY_ASSIGN_OR_RETURN(bio::PaddedBits bits, stream_->ReadNBitsZeroPad(24));
    stream_->SetBitPos(static_cast<uint64_t>(pos));
    last_code_ = bits.value;
    last_offset_ = pos;
  }
  return last_code_;
}

// An unmatched prefix is not an error here: the entry comes back with bit_length 0, and callers
// must test that before using its value.
Result<CodeEntry> Decompressor::NextCode(const CodeTable& table) {
  TAVRY_ASSIGN_OR_RETURN(uint32_t word, NextCodeWord());
  return Lookup(table, word);
}

// One run: make-up codes add up until a terminating code (below 64) ends it.
Result<int32_t> Decompressor::DecodeRun(const CodeTable& table) {
  int32_t total = 0;
  while (true) {
    TAVRY_ASSIGN_OR_RETURN(CodeEntry code, NextCode(table));
    // This test has to come first: an empty entry has value 0 and would otherwise pass for a
    // terminating code that consumed nothing.
    if (code.bit_length == 0) return Error::New("invalid code in horiz run");
    if (code.value < 0) return Error::New("mmr error in horiz run");
    stream_->SetBitPos(stream_->GetBitPos() + static_cast<uint64_t>(code.bit_length));
    // Far past any row the sum stops growing, so it cannot overflow.
    total = std::min(total + code.value, kRunCap);
    // The last code decides, not the sum: 2623 is 2560 followed by 63, and a run of 64 needs the
    // code for 64 followed by the one for 0.
    if (code.value < 64) return total;
  }
}

// `ri` is even while the current colour is white and odd while it is black, so ref[ri] is a change
// away from that colour in the row above. Steps that keep the colour move `ri` by 2, a vertical
// mode by an odd amount.
Result<void> Decompressor::DecodeRow(std::vector<int32_t>* ref_list, int32_t* ref_count,
                                     std::vector<int32_t>* cur_list, int32_t* cur_count) {
  std::vector<int32_t>& ref = *ref_list;
  std::vector<int32_t>& cur = *cur_list;
  const int32_t size = static_cast<int32_t>(ref.size());
  int32_t r = *ref_count;
  if (r < 0 || r + 3 >= size) return Error::New("mmr: refRunLength out of range");
  // Four sentinels make lookups beyond the recorded changes land on the right edge or just past
  // it, which ends the row. The check above reserves their room.
  ref[r] = ref[r + 1] = width_;
  ref[r + 2] = ref[r + 3] = width_ + 1;
  int32_t ri = 0, ci = 0, a0 = 0;
  bool white = true;
  while (a0 < width_) {
    TAVRY_ASSIGN_OR_RETURN(CodeEntry mode, NextCode(ModeTable()));
    if (mode.bit_length == 0) return Error::New("mmr: invalid mode prefix");
    stream_->SetBitPos(stream_->GetBitPos() + static_cast<uint64_t>(mode.bit_length));
    switch (mode.value) {
      case kModePass:
        if (ri + 1 >= size) return Error::New("mmr: refIdx overflow on pass");
        // A pass records nothing: the run goes on under the skipped pair of changes, in the same
        // colour.
        a0 = ref[ri + 1];
        ri += 2;
        break;
      case kModeHorizontal:
        for (int run = 0; run < 2; ++run) {
          // The first run has the current colour and the second the other, so after the pair
          // `white` is still right.
          bool run_white = (run == 0) == white;
          TAVRY_ASSIGN_OR_RETURN(int32_t len, DecodeRun(run_white ? WhiteTable() : BlackTable()));
          if (ci >= size) return Error::New("mmr: currOffsets overflow in horiz");
          a0 = static_cast<int32_t>(std::min<int64_t>(int64_t{a0} + len, kRunCap));
          cur[ci++] = a0;
        }
        while (a0 < width_ && ri < size && ref[ri] <= a0) ri += 2;
        break;
      case kModeV0:
      case kModeVR1:
      case kModeVR2:
      case kModeVR3:
      case kModeVL1:
      case kModeVL2:
      case kModeVL3: {
        // Indexed by distance from kModeV0, so it depends on the order of the enum: kModeVL2 is 7,
        // index 5, delta -2.
        static constexpr int32_t kDelta[] = {0, 1, 2, 3, -1, -2, -3};
        if (ri >= size) return Error::New("mmr: refIdx overflow on vertical");
        int32_t a1 = ref[ri] + kDelta[mode.value - kModeV0];
        if (a1 > width_) {
          a0 = a1;
          break;
        }
        if (ci >= size) return Error::New("mmr: currOffsets overflow");
        cur[ci++] = a1;
        a0 = a1;
        // The colour flips, so the parity of `ri` must too. It steps back because a shift to the
        // left can leave an earlier change still ahead: with changes at 10 and 12, VL3 from 12
        // gives 9, and the next reference is 10, not one after 12.
        ri = ri == 0 ? 1 : ri - 1;
        while (a0 < width_ && ri < size && ref[ri] <= a0) ri += 2;
        white = !white;
        break;
      }
      default:
        return Error::New("unsupported mmr mode");
    }
  }
  // The list must reach the width, so that a run left open by a pass or by a vertical mode past
  // the edge is painted to the end of the row.
  if (ci > 0 && cur[ci - 1] == width_) {
    *cur_count = ci;
  } else {
    if (ci >= size) return Error::New("mmr: currOffsets overflow on terminator");
    cur[ci++] = width_;
    *cur_count = ci;
  }
  return base::Ok();
}

// The bitmap is complete by now, so a failed read or an unknown prefix just ends the skipping and
// is not reported.
void Decompressor::SkipEols() {
  while (true) {
    Result<CodeEntry> code = NextCode(ModeTable());
    if (!code.ok() || code->bit_length == 0 || code->value != kModeEol) return;
    stream_->SetBitPos(stream_->GetBitPos() + 12);
  }
}

Result<std::unique_ptr<page::Image>> Decompressor::Uncompress() {
  std::unique_ptr<page::Image> image;
  // A zero or negative size leaves `image` null and gets the same error as a refused allocation.
  if (width_ > 0 && height_ > 0) image = page::Image::New(width_, height_);
  if (!image) return Error::Wrap("mmr: failed to create image: ", state::ErrResourceBudgetExceeded);
  // A row records at most one element per pixel, the width, and the width once more for a
  // horizontal code that ends the row; the next row's four sentinels follow them.
  std::vector<int32_t> ref(static_cast<size_t>(width_) + 8), cur(ref.size());
  // The first row is coded against an all-white row, whose only change is at the width.
  ref[0] = width_;
  int32_t ref_count = 1, cur_count = 0;
  for (int32_t y = 0; y < height_; ++y) {
    TAVRY_RETURN_IF_ERROR(DecodeRow(&ref, &ref_count, &cur, &cur_count));
    // Even positions of the list end white runs, odd ones black runs.
    uint8_t* row = image->Row(y);
    int32_t from = 0;
    for (int32_t i = 0; i < cur_count; ++i) {
      // Horizontal runs may overshoot the width, and a vertical shift may go below 0, as 1 - 3
      // does; neither may reach the pixel loop.
      int32_t to = std::clamp(cur[i], 0, width_);
      if (i & 1) {
        for (int32_t x = from; x < to; ++x) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
      from = to;
    }
    std::copy(cur.begin(), cur.begin() + cur_count, ref.begin());
    ref_count = cur_count;
  }
  // EOL codes follow the last row without padding, so they are skipped before the alignment.
  SkipEols();
  stream_->AlignByte();
  return image;
}

Result<void> DecodeG4(bio::BitStream* stream, page::Image* target) {
  stream->AlignByte();
  Decompressor mmr(target->Width(), target->Height(), stream);
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<page::Image> image, mmr.Uncompress());
  if (!image) return Error::New("decompressor returned nil image");
  // The loop below indexes `target` by the size of the decoded data, so both must match.
  if (image->Data().size() != target->Data().size()) {
    return Error::New("decompressor returned wrong-sized image");
  }
  std::span<const uint8_t> src = image->Data();
  std::span<uint8_t> dst = target->Data();
  for (size_t i = 0; i < src.size(); ++i) dst[i] = static_cast<uint8_t>(~src[i]);
  return base::Ok();
}

}  // namespace tavry::jbig2::mmr
