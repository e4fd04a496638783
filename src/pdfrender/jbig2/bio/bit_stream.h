// BitStream: the cursor over a segment stream's bytes that segment parsers and the decoding
// procedures read from, by byte, by 2- and 4-byte integer and by bit.
//
//   bio::BitStream stream(bytes);
//   TAVRY_ASSIGN_OR_RETURN(uint32_t flags, stream.ReadNBits(3));
//   stream.AlignByte();
//
// Positions never pass the end of the data; reads past it fail with plain errors that the
// segment parsers wrap. The stream does not own the bytes: they must outlive it.
// Thread safety: none.
#ifndef TAVRY_PDFRENDER_JBIG2_BIO_BIT_STREAM_H_
#define TAVRY_PDFRENDER_JBIG2_BIO_BIT_STREAM_H_

#include <cstdint>
#include <span>

#include "base/result.h"

namespace tavry::jbig2::bio {

// Result of ReadNBitsZeroPad: the value (missing bits read as 0) and how many bits were there.
struct PaddedBits {
  uint32_t value = 0;
  uint32_t bits_read = 0;
};

class BitStream {
 public:
  explicit BitStream(std::span<const uint8_t> data) : data_(data) {}

  // The bit at the cursor. Fails at the end of the data.
  base::Result<uint32_t> Read1Bit();
  base::Result<bool> Read1BitBool();
  // Fails with "out of bounds" at or past the end; advances a byte (the bit index is kept).
  base::Result<uint8_t> Read1Byte();
  // In the stream's byte order; "insufficient data" when fewer bytes remain.
  base::Result<uint16_t> ReadShortInteger();
  base::Result<uint32_t> ReadInteger();
  // n ≤ 32 bits, most significant first. Fails without moving when fewer bits remain.
  base::Result<uint32_t> ReadNBits(uint32_t n);
  // Up to n bits; the missing ones past the end read as 0 and are not counted.
  base::Result<PaddedBits> ReadNBitsZeroPad(uint32_t n);

  void AlignByte();
  void AddOffset(uint64_t n);
  void SetOffset(uint64_t n);
  void IncByteIdx();

  uint32_t GetOffset() const { return byte_idx_; }
  uint32_t GetLength() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t GetByteLeft() const { return IsInBounds() ? GetLength() - byte_idx_ : 0; }
  bool IsInBounds() const { return byte_idx_ < data_.size(); }
  std::span<const uint8_t> GetPointer() const {
    return IsInBounds() ? data_.subspan(byte_idx_) : std::span<const uint8_t>();
  }
  uint64_t GetBitPos() const { return uint64_t{byte_idx_} * 8 + bit_idx_; }
  // Clamped to the data's length in bits.
  void SetBitPos(uint64_t pos);
  uint64_t LengthInBits() const { return uint64_t{data_.size()} * 8; }
  void SetLittleEndian(bool v) { little_endian_ = v; }

  // The byte at the cursor, or the one after, for the arithmetic decoder: 0xFF past the end.
  uint8_t GetCurByteArith() const { return ByteOrFF(uint64_t{byte_idx_}); }
  uint8_t GetNextByteArith() const { return ByteOrFF(uint64_t{byte_idx_} + 1); }

 private:
  uint8_t ByteOrFF(uint64_t i) const { return i < data_.size() ? data_[i] : 0xFF; }
  base::Result<void> CheckBitRead(uint32_t n, const char* too_wide) const;
  uint32_t TakeBits(uint32_t n);

  std::span<const uint8_t> data_;
  uint32_t byte_idx_ = 0;
  uint32_t bit_idx_ = 0;
  bool little_endian_ = false;
};

}  // namespace tavry::jbig2::bio

#endif  // TAVRY_PDFRENDER_JBIG2_BIO_BIT_STREAM_H_
