/*
 * Encodes decisions by narrowing an interval: a_ is its width, c_ its base. Renorm doubles both
 * until bit 15 of a_ is set, and ByteOut moves finished bits from c_ into b_. One byte is held
 * back in b_ because a later carry may still increment it.
 */
#include "pdfrender/jbig2/arith/arith_test_util.h"

namespace tavry::jbig2::arith {

void MqEncoder::Encode(Ctx* cx, int d) {
  const QeRow& r = kQeTable[cx->I()];
  a_ -= r.qe;
  int mps = cx->MPS();
  if (d == mps) {
    if (a_ & 0x8000) {
      c_ += r.qe;
      return;
    }
    // The more probable symbol takes the larger part: 0x8000 - 0x5601 = 0x29FF is below 0x5601, so
    // a_ becomes 0x5601.
    if (a_ < r.qe) {
      a_ = r.qe;
    } else {
      c_ += r.qe;
    }
    cx->Set(r.nmps, mps);
  } else {
    if (a_ < r.qe) {
      c_ += r.qe;
    } else {
      a_ = r.qe;
    }
    cx->Set(r.nlps, r.switch_mps ? 1 - mps : mps);
  }
  Renorm();
}

void MqEncoder::Renorm() {
  do {
    a_ <<= 1;
    c_ <<= 1;
    if (--ct_ == 0) ByteOut();
  } while ((a_ & 0x8000) == 0);
}

void MqEncoder::Emit() {
  if (b_ >= 0) out_.push_back(static_cast<uint8_t>(b_));
}

void MqEncoder::ByteOut() {
  // After 0xFF only seven new bits go into the next byte, which leaves its top bit free for a
  // carry.
  if (b_ == 0xFF) {
    Emit();
    b_ = static_cast<int>(c_ >> 20);
    c_ &= 0xFFFFF;
    ct_ = 7;
    return;
  }
  if (c_ >= 0x8000000) {
    ++b_;
    if (b_ == 0xFF) {
      c_ &= 0x7FFFFFF;
      Emit();
      b_ = static_cast<int>(c_ >> 20);
      c_ &= 0xFFFFF;
      ct_ = 7;
      return;
    }
  }
  Emit();
  b_ = static_cast<int>(c_ >> 19);
  c_ &= 0x7FFFF;
  ct_ = 8;
}

std::vector<uint8_t> MqEncoder::Finish() {
  // Picks a value inside the final interval that ends in as many 1-bits as possible.
  uint32_t temp = c_ + a_;
  c_ |= 0xFFFF;
  if (c_ >= temp) c_ -= 0x8000;
  c_ <<= ct_;
  ByteOut();
  c_ <<= ct_;
  ByteOut();
  Emit();
  if (b_ != 0xFF) out_.push_back(0xFF);
  out_.push_back(0xAC);
  return std::move(out_);
}

void EncodeInt(MqEncoder* enc, std::vector<Ctx>* contexts, std::optional<int32_t> value) {
  uint32_t prev = 1;
  auto put = [&](int d) {
    enc->Encode(&(*contexts)[prev], d);
    prev = (prev << 1) | static_cast<uint32_t>(d);
    if (prev >= 256) prev = (prev & 511) | 256;
  };
  struct Range {
    int bits;
    int64_t base;
  };
  // 25 falls in row 2: sign 0, prefix 110, then 25 - 20 = 5 in six bits, 000101.
  static constexpr Range kRanges[6] = {{2, 0}, {4, 4}, {6, 20}, {8, 84}, {12, 340}, {32, 4436}};
  int64_t v = value.value_or(0);
  // Out-of-band is written as minus zero: sign 1, magnitude 0.
  int s = value ? (v < 0) : 1;
  int64_t mag = v < 0 ? -v : v;
  int row = 0;
  while (row < 5 && mag >= kRanges[row + 1].base) ++row;
  put(s);
  for (int i = 0; i < row; ++i) put(1);
  if (row < 5) put(0);
  uint64_t off = static_cast<uint64_t>(mag - kRanges[row].base);
  for (int i = kRanges[row].bits - 1; i >= 0; --i) put(static_cast<int>((off >> i) & 1));
}

}  // namespace tavry::jbig2::arith
