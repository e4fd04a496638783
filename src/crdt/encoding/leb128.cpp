#include "crdt/encoding/leb128.h"

#include <cstring>

namespace tavry::crdt::encoding {

// Both write into a local array first: one append instead of a capacity check per byte.
void AppendLongULEB128(Bytes& out, uint64_t value) {
  uint8_t buf[10];
  size_t n = 0;
  do {
    uint8_t b = value & 0x7f;
    value >>= 7;
    if (value != 0) b |= 0x80;
    buf[n++] = b;
  } while (value != 0);
  out.insert(out.end(), buf, buf + n);
}

void AppendLongSLEB128(Bytes& out, int64_t value) {
  uint8_t buf[10];
  size_t n = 0;
  for (;;) {
    uint8_t b = static_cast<uint8_t>(value & 0x7f);
    int64_t rest = value >> 6;  // the sign of what remains, with bit 0x40 of this byte
    if (rest == 0 || rest == -1) {
      buf[n++] = b;
      break;
    }
    buf[n++] = b | 0x80;
    value >>= 7;
  }
  out.insert(out.end(), buf, buf + n);
}

void AppendFloat64(Bytes& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; i++) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

int ULEBSize(uint64_t value) {
  int n = 1;
  while (value >>= 7) n++;
  return n;
}

int SLEBSize(int64_t value) {
  int n = 1;
  for (;;) {
    int64_t rest = value >> 6;
    if (rest == 0 || rest == -1) return n;
    value >>= 7;
    n++;
  }
}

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
