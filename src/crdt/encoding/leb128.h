// LEB128 numbers, little-endian doubles and length-prefixed strings: the number forms of every
// column, header and value of the document format.
//
//   Bytes out;
//   AppendULEB128(out, 300);                          // AC 02
//   auto n = ReadULEB128(out, 0);                     // n->value == 300, n->next == 2
//
// Format (the one home of these forms but the unsigned one):
// - Unsigned: the shared form of base/uvarint.h. Writers emit the minimal form; readers accept
//   only minimal forms of values below 2^64 (at most ten bytes, a tenth byte of 0x01), zero groups
//   inside a number included.
// - Signed: two's complement in 7-bit groups; bit 0x40 of the last byte is the sign. Readers take
//   any length, drop groups past bit 63 and sign-extend only forms of fewer than ten bytes.
// - Double: the 8 bytes of the IEEE 754 pattern, least significant first.
// - Length-prefixed bytes or string: an unsigned length n, then n bytes.
//
// Every reading function takes the data and an offset and, on failure, returns one of the errors
// below and nothing else; it never reads past the data.
#ifndef TAVRY_CRDT_ENCODING_LEB128_H_
#define TAVRY_CRDT_ENCODING_LEB128_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "base/uvarint.h"
#include "crdt/encoding/bytes.h"

namespace tavry::crdt::encoding {

using base::Error;
using base::Result;

// The data ends inside a number, a length-prefixed string or a run.
inline const Error ErrUnexpectedEnd = Error::New("unexpected end of data");
// An unsigned number needs more than 64 bits.
inline const Error ErrOverflow = Error::New("LEB128 value overflows uint64/int64");
// A number is written with more bytes than its value needs. Never returned bare: see
// ErrTrailingZero.
inline const Error ErrOverlong = Error::New("overlong LEB128 encoding");
// What the unsigned reader returns for a trailing zero byte; wraps ErrOverlong.
inline const Error ErrTrailingZero =
    Error::WrapText("overlong LEB128 encoding: trailing zero byte in unsigned LEB128", ErrOverlong);

// A value read at an offset, and the offset just past it.
template <typename T>
struct Decoded {
  T value;
  size_t next;
};

// The unsigned form is the shared one (base/uvarint.h), read in its minimal forms only.
inline void AppendLongULEB128(Bytes& out, uint64_t value) { base::AppendLongUvarint(out, value); }
inline void AppendULEB128(Bytes& out, uint64_t value) { base::AppendUvarint(out, value); }

// The forms of more than one byte.
void AppendLongSLEB128(Bytes& out, int64_t value);
inline void AppendSLEB128(Bytes& out, int64_t value) {
  if (value >= -64 && value < 64) {
    out.push_back(static_cast<uint8_t>(value & 0x7f));
    return;
  }
  AppendLongSLEB128(out, value);
}
void AppendFloat64(Bytes& out, double value);

// The number of bytes AppendULEB128 / AppendSLEB128 append for the value (1 for 0).
inline int ULEBSize(uint64_t value) { return static_cast<int>(base::UvarintSize(value)); }
int SLEBSize(int64_t value);

Result<Decoded<uint64_t>> ReadULEB128(ByteView data, size_t offset);
Result<Decoded<int64_t>> ReadSLEB128(ByteView data, size_t offset);
// A length-prefixed string, copied out of the data.
Result<Decoded<std::string>> ReadString(ByteView data, size_t offset);

// The allocation-free core of the readers, for the inner loops of the column engine.
using LebStatus = base::UvarintStatus;

// Reads an unsigned number from [p, end): on kOk sets *value and *size (bytes taken).
inline LebStatus DecodeULEB(const uint8_t* p, const uint8_t* end, uint64_t* value, size_t* size) {
  return base::DecodeUvarint<base::UvarintForms::kMinimal>(p, end, value, size);
}

// Reads a signed number from [p, end); only kEnd can fail it.
inline LebStatus DecodeSLEB(const uint8_t* p, const uint8_t* end, int64_t* value, size_t* size) {
  uint64_t result = 0;
  unsigned shift = 0;
  for (const uint8_t* q = p;; ++q) {
    if (q >= end) return LebStatus::kEnd;
    uint8_t b = *q;
    if (shift < 64) result |= uint64_t{b & 0x7fu} << shift;
    shift += 7;
    if (b & 0x80) continue;
    if (shift < 64 && (b & 0x40)) result |= ~uint64_t{0} << shift;
    *value = static_cast<int64_t>(result);
    *size = static_cast<size_t>(q - p) + 1;
    return LebStatus::kOk;
  }
}

// The error of a failed status. REQUIRES: status is not kOk.
const Error& LebError(LebStatus status);

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_LEB128_H_
