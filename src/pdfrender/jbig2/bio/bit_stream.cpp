/*
 * Reads bytes, integers and bit runs at a cursor made of a byte index and a bit index from 0 to 7.
 * Public reads check bounds first and then take the data, so a failed read leaves the cursor where
 * it was. TakeBits does no checks itself and relies on its callers. Moves clamp to the end of the
 * data.
 */
#include "pdfrender/jbig2/bio/bit_stream.h"

#include <algorithm>

namespace tavry::jbig2::bio {

using base::Error;
using base::Result;

Result<uint32_t> BitStream::Read1Bit() {
  if (!IsInBounds()) return Error::New("out of bounds");
  return TakeBits(1);
}

Result<bool> BitStream::Read1BitBool() {
  if (!IsInBounds()) return Error::New("out of bounds");
  return TakeBits(1) != 0;
}

Result<uint8_t> BitStream::Read1Byte() {
  if (!IsInBounds()) return Error::New("out of bounds");
  return data_[byte_idx_++];
}

Result<uint16_t> BitStream::ReadShortInteger() {
  if (GetByteLeft() < 2) return Error::New("insufficient data");
  uint16_t a = data_[byte_idx_];
  uint16_t b = data_[byte_idx_ + 1];
  byte_idx_ += 2;
  // Bytes 0x12 0x34 read as 0x1234, or as 0x3412 in little-endian order.
  return little_endian_ ? static_cast<uint16_t>(a | b << 8) : static_cast<uint16_t>(a << 8 | b);
}

Result<uint32_t> BitStream::ReadInteger() {
  if (GetByteLeft() < 4) return Error::New("insufficient data");
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t byte = data_[byte_idx_ + i];
    v |= little_endian_ ? byte << (8 * i) : byte << (8 * (3 - i));
  }
  byte_idx_ += 4;
  return v;
}

Result<void> BitStream::CheckBitRead(uint32_t n, const char* too_wide) const {
  if (!IsInBounds()) return Error::New("out of bounds");
  if (n > 32) return Error::New(too_wide);
  // Keeps the callers' LengthInBits() - GetBitPos() from wrapping below zero.
  if (GetBitPos() > LengthInBits()) return Error::New("bit position out of range");
  return base::Ok();
}

// Requires n ≤ 32 and that many bits left. From bit index 6, n = 5 takes two bits here and three
// from the next byte.
uint32_t BitStream::TakeBits(uint32_t n) {
  uint64_t v = 0;
  while (n > 0) {
    uint32_t avail = 8 - bit_idx_;
    uint32_t take = std::min(n, avail);
    uint32_t bits = (data_[byte_idx_] >> (avail - take)) & ((1u << take) - 1);
    v = v << take | bits;
    n -= take;
    bit_idx_ += take;
    if (bit_idx_ == 8) {
      bit_idx_ = 0;
      ++byte_idx_;
    }
  }
  return static_cast<uint32_t>(v);
}

Result<uint32_t> BitStream::ReadNBits(uint32_t n) {
  TAVRY_RETURN_IF_ERROR(CheckBitRead(n, "ReadNBits: width exceeds uint32 result type"));
  if (LengthInBits() - GetBitPos() < n) {
    return Error::New("ReadNBits: truncated input - fewer bits remain than requested");
  }
  return TakeBits(n);
}

Result<PaddedBits> BitStream::ReadNBitsZeroPad(uint32_t n) {
  TAVRY_RETURN_IF_ERROR(CheckBitRead(n, "ReadNBitsZeroPad: width exceeds uint32 result type"));
  uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(n, LengthInBits() - GetBitPos()));
  uint32_t v = TakeBits(m);
  uint32_t shift = n - m;
  // With three bits 101 left and n = 8 the value is 10100000 and bits_read is 3. A 32-bit shift by
  // 32 would be undefined, hence the test.
  return PaddedBits{shift >= 32 ? 0 : v << shift, m};
}

void BitStream::AlignByte() {
  if (bit_idx_ != 0) {
    bit_idx_ = 0;
    // Read1Byte keeps the bit index, so it can be nonzero with the byte index already at the end.
    if (byte_idx_ < data_.size()) ++byte_idx_;
  }
}

void BitStream::AddOffset(uint64_t n) { SetOffset(uint64_t{byte_idx_} + n); }

void BitStream::SetOffset(uint64_t n) {
  byte_idx_ = static_cast<uint32_t>(std::min<uint64_t>(n, data_.size()));
  bit_idx_ = 0;
}

// Stays put at the end of the data; otherwise moves to the start of the next byte.
void BitStream::IncByteIdx() { SetOffset(uint64_t{byte_idx_} + 1); }

void BitStream::SetBitPos(uint64_t pos) {
  pos = std::min(pos, LengthInBits());
  byte_idx_ = static_cast<uint32_t>(pos / 8);
  bit_idx_ = static_cast<uint32_t>(pos % 8);
}

}  // namespace tavry::jbig2::bio
