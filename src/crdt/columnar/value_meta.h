// Values of ops in the column format: one metadata number per op in the `value_meta` column and
// the value's bytes appended to the `value` column.
//
//   uint64_t meta = EncodeValueMeta(v);        // (byte length << 4) | type code
//   AppendValueData(value_column, v);
//   ScalarValue back = DecodeValueFromMeta(meta, bytes_of_that_value);
//
// Type codes and bytes:
//   0 null, 1 false, 2 true        no bytes
//   3 uint                          unsigned LEB128 (one byte 00 for 0)
//   4 int, 8 counter, 9 timestamp   signed LEB128
//   5 float64                       8 bytes, IEEE 754 little-endian
//   6 string, 7 bytes               the bytes as they are
//   10..15 unknown                  the bytes as they are; the code is kept so the value survives
#ifndef TAVRY_CRDT_COLUMNAR_VALUE_META_H_
#define TAVRY_CRDT_COLUMNAR_VALUE_META_H_

#include <cstdint>

#include "base/result.h"
#include "crdt/encoding/bytes.h"
#include "crdt/encoding/reader.h"
#include "crdt/encoding/rle.h"
#include "crdt/types/value.h"

namespace tavry::crdt::columnar {

using types::ScalarValue;

uint64_t EncodeValueMeta(const ScalarValue& value);
// EncodeValueMeta of a string of `length` bytes.
uint64_t StringValueMeta(uint64_t length);
void AppendValueData(encoding::Bytes& out, const ScalarValue& value);

// The value for `meta` from exactly the bytes the metadata states (the document path). Never
// fails: malformed or short numbers read as 0, a short float64 as 0.
ScalarValue DecodeValueFromMeta(uint64_t meta, encoding::ByteView bytes);

// The next value of a change: the next metadata entry and, as far as the type needs, bytes at the
// reader's position (the change path, read in one pass). Errors: "reading value meta: %w",
// "reading uint value: %w", "reading int value: %w", "reading float64 value: %w",
// "reading string value: %w", "reading bytes value: %w", "reading counter value: %w",
// "reading timestamp value: %w", "reading unknown value type %d: %w". A failed read leaves the
// reader where the value began.
base::Result<ScalarValue> DecodeValue(encoding::RLEDecoder<uint64_t>& meta,
                                      encoding::Reader& values);

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_VALUE_META_H_
