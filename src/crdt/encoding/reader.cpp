/*
 * Moves one offset through borrowed bytes, leaving LEB128 decoding to the free functions and
 * checking bounds here for the rest. The offset moves only after a check or decode succeeds, so it
 * never passes the end and the subtraction in Remaining cannot wrap.
 */
#include "crdt/encoding/reader.h"

#include <cstring>

namespace tavry::crdt::encoding {

Result<uint64_t> Reader::ReadULEB128() {
  TAVRY_ASSIGN_OR_RETURN(Decoded<uint64_t> d, encoding::ReadULEB128(data_, offset_));
  offset_ = d.next;
  return d.value;
}

Result<int64_t> Reader::ReadSLEB128() {
  TAVRY_ASSIGN_OR_RETURN(Decoded<int64_t> d, encoding::ReadSLEB128(data_, offset_));
  offset_ = d.next;
  return d.value;
}

Result<ByteView> Reader::ReadLenPrefixedBytes() {
  TAVRY_ASSIGN_OR_RETURN(uint64_t n, ReadULEB128());
  // Compared while unsigned, since a length of 2^63 or more would turn negative in the cast below.
  if (n > Remaining()) return ErrUnexpectedEnd;
  return ReadBytes(static_cast<int64_t>(n));
}

Result<ByteView> Reader::ReadBytes(int64_t n) {
  if (n < 0 || static_cast<uint64_t>(n) > Remaining()) return ErrUnexpectedEnd;
  ByteView out = data_.subspan(offset_, static_cast<size_t>(n));
  offset_ += static_cast<size_t>(n);
  return out;
}

Result<uint8_t> Reader::ReadByte() {
  if (Done()) return ErrUnexpectedEnd;
  return data_[offset_++];
}

Result<double> Reader::ReadFloat64() {
  if (Remaining() < 8) return ErrUnexpectedEnd;
  uint64_t bits = 0;
  for (int i = 0; i < 8; i++) bits |= uint64_t{data_[offset_ + i]} << (8 * i);
  offset_ += 8;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace tavry::crdt::encoding
