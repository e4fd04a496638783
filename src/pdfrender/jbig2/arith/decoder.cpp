/*
 * Recovers decisions from coded bytes, and builds integers and symbol IDs out of them. The decoder
 * keeps the complement of the data in c_, so 1-bits fed as padding add nothing to it. ByteIn
 * refills c_ when ct_ shifts are used up, and the two exchange methods choose the symbol and move
 * the context on. The integer and ID decoders pick each context from the bits already read, so
 * they must follow the encoder bit for bit.
 */
#include "pdfrender/jbig2/arith/decoder.h"

#include <algorithm>
#include <array>

namespace tavry::jbig2::arith {
namespace {

constexpr QeRow kPublished[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

constexpr std::array<QeRow, 256> PaddedTable() {
  std::array<QeRow, 256> t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = i < 47 ? kPublished[i] : kPublished[0];
  return t;
}

}  // namespace

const std::array<QeRow, 256> kQeTable = PaddedTable();

Decoder::Decoder(bio::BitStream* stream, state::WorkBudget* work) : stream_(stream), work_(work) {
  b_ = stream_->GetCurByteArith();
  c_ = static_cast<uint32_t>(b_ ^ 0xFF) << 16;
  ByteIn();
  // Seven of the bits just loaded are used here; ct_ is left at 1, or at 0 after a stuffed byte,
  // and RenormAfter refills at 0 before it shifts.
  c_ <<= 7;
  ct_ -= 7;
  a_ = 0x8000;
}

void Decoder::ByteIn() {
  if (b_ == 0xFF) {
    uint8_t b1 = stream_->GetNextByteArith();
    // A marker leaves the stream position and c_ alone, so each later call lands here again. Reads
    // past the end give 0xFF twice and take the same branch.
    if (b1 > 0x8F) {
      ct_ = 8;
      if (!padding_) {
        padding_ = true;
        padding_start_ = work_->Used();
      }
    } else {
      stream_->IncByteIdx();
      b_ = b1;
      // A byte after 0xFF carries seven new bits, so it is shifted one place further.
      c_ = c_ + 0xFE00 - (static_cast<uint32_t>(b_) << 9);
      ct_ = 7;
    }
  } else {
    stream_->IncByteIdx();
    b_ = stream_->GetCurByteArith();
    c_ = c_ + 0xFF00 - (static_cast<uint32_t>(b_) << 8);
    ct_ = 8;
  }
}

int Decoder::MpsExchange(Ctx* cx, const QeRow& r) const {
  int mps = cx->MPS();
  // a_ is already reduced by qe. When it is the smaller part, the two symbols swap meaning.
  if (a_ < r.qe) {
    cx->Set(r.nlps, r.switch_mps ? 1 - mps : mps);
    return 1 - mps;
  }
  cx->Set(r.nmps, mps);
  return mps;
}

int Decoder::LpsExchange(Ctx* cx, const QeRow& r) const {
  int mps = cx->MPS();
  // Needs a_ as it was before Decode sets it to qe, so the call must precede that assignment.
  if (a_ < r.qe) {
    cx->Set(r.nmps, mps);
    return mps;
  }
  cx->Set(r.nlps, r.switch_mps ? 1 - mps : mps);
  return 1 - mps;
}

std::optional<int32_t> IntDecoder::Decode(Decoder* decoder) {
  struct Range {
    int bits;
    int64_t base;
  };
  static constexpr Range kRanges[6] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};
  uint32_t prev = 1;
  auto next = [&] {
    int d = decoder->Decode(&contexts_[prev]);
    prev = (prev << 1) | static_cast<uint32_t>(d);
    if (prev >= 256) prev = (prev & 511) | 256;
    return d;
  };
  int s = next();
  int row = 0;
  while (row < 5 && next() == 1) ++row;
  uint64_t v = 0;
  for (int i = 0; i < kRanges[row].bits; ++i) v = v << 1 | static_cast<uint64_t>(next());
  int64_t value = kRanges[row].base + static_cast<int64_t>(v);
  // Tested after all value bits are consumed, so the next integer still starts in the right place.
  // A magnitude of 2^31 fails even with a minus sign.
  if (value > INT32_MAX) return std::nullopt;
  if (s == 1) {
    if (value == 0) return std::nullopt;
    value = -value;
  }
  return static_cast<int32_t>(value);
}

IaidDecoder::IaidDecoder(uint8_t code_len)
    : contexts_(size_t{1} << std::min<uint8_t>(code_len, 30)), code_len_(code_len) {}

base::Result<int64_t> IaidDecoder::Decode(Decoder* decoder) {
  uint64_t prev = 1;
  for (uint32_t i = 0; i < code_len_; ++i) {
    if (prev >= contexts_.size()) return base::Error::New("index out of bounds");
    prev = prev << 1 | static_cast<uint64_t>(decoder->Decode(&contexts_[prev]));
  }
  // Removes the leading 1 that prev started with: bits 10001 make 49, and 49 - 32 = 17. A length
  // of 0 gives 0.
  return static_cast<int64_t>(prev - (uint64_t{1} << code_len_));
}

}  // namespace tavry::jbig2::arith
