#include "crdt/encoding/leb128.h"

#include <cstring>

namespace tavry::crdt::encoding {

// Byte by byte: push_back's room check is inline, where resize calls out to zero-fill the room.
// Flattened, or each push_back stays a call.
[[gnu::flatten]] void AppendLongSLEB128(Bytes& out, int64_t value) {
  for (int n = SLEBSize(value); n > 1; n--, value >>= 7) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
  }
  out.push_back(static_cast<uint8_t>(value & 0x7f));
}

void AppendFloat64(Bytes& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; i++) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Seven bits a byte, of the significant bits and the sign bit.
int SLEBSize(int64_t value) { return (64 - __builtin_clrsbll(value) + 6) / 7; }

const Error& LebError(LebStatus status) {
  switch (status) {
    case LebStatus::kOverflow:
      return ErrOverflow;
    case LebStatus::kOverlong:
      return ErrTrailingZero;
    default:
      return ErrUnexpectedEnd;
  }
}

Result<Decoded<uint64_t>> ReadULEB128(ByteView data, size_t offset) {
  if (offset > data.size()) return ErrUnexpectedEnd;
  uint64_t value;
  size_t size;
  LebStatus st = DecodeULEB(data.data() + offset, data.data() + data.size(), &value, &size);
  if (st != LebStatus::kOk) return LebError(st);
  return Decoded<uint64_t>{value, offset + size};
}

Result<Decoded<int64_t>> ReadSLEB128(ByteView data, size_t offset) {
  if (offset > data.size()) return ErrUnexpectedEnd;
  int64_t value;
  size_t size;
  LebStatus st = DecodeSLEB(data.data() + offset, data.data() + data.size(), &value, &size);
  if (st != LebStatus::kOk) return LebError(st);
  return Decoded<int64_t>{value, offset + size};
}

Result<Decoded<std::string>> ReadString(ByteView data, size_t offset) {
  TAVRY_ASSIGN_OR_RETURN(Decoded<uint64_t> len, ReadULEB128(data, offset));
  // Compared against what remains, so a length of 2^63 or more can never pass.
  if (len.value > data.size() - len.next) return ErrUnexpectedEnd;
  const char* start = reinterpret_cast<const char*>(data.data()) + len.next;
  size_t n = static_cast<size_t>(len.value);
  return Decoded<std::string>{std::string(start, n), len.next + n};
}

}  // namespace tavry::crdt::encoding
