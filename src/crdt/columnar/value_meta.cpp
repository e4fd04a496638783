/*
 * Converts scalar values to and from a metadata number plus raw bytes. EncodeValueMeta and
 * AppendValueData form a pair: the length one states must equal the bytes the other appends. There
 * are two ways back: DecodeValueFromMeta gets the bytes of one value already cut out and replaces
 * bad numbers with 0, while DecodeValue pulls from two running columns and reports errors. Both
 * share fromBytes for the types that need no number parsing.
 */
#include "crdt/columnar/value_meta.h"

#include <fmt/format.h>

#include <cstring>

#include "crdt/encoding/leb128.h"

namespace tavry::crdt::columnar {

using base::Error;
using base::Result;
using encoding::Bytes;
using encoding::ByteView;
using types::ScalarType;

namespace {

// Length 8 and code 5 give 0x85; a float has the same size whatever its value.
constexpr uint64_t kFloatMeta = (8 << 4) | 5;

// The code must stay below 16 or it would spill into the length bits.
uint64_t meta(uint64_t length, uint64_t code) { return length << 4 | code; }

// Needs at least 8 bytes. Going from byte 7 down to byte 0 leaves the last byte in the top bits,
// which reads little-endian input. The memcpy reinterprets the bits without breaking aliasing
// rules.
double floatFrom(ByteView eight) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; i--) bits = bits << 8 | eight[i];
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Number takes the signed value as its unsigned 64-bit pattern, so -1 is passed as all one bits.
ScalarValue withInt(ScalarType type, int64_t v) {
  return ScalarValue::Number(type, static_cast<uint64_t>(v));
}

// Meant for codes 4, 8 and 9 only; anything else would come out as a timestamp. signedName follows
// the same mapping and has to change with it.
ScalarType signedType(uint64_t code) {
  return code == 4 ? ScalarType::kInt : code == 8 ? ScalarType::kCounter : ScalarType::kTimestamp;
}

const char* signedName(uint64_t code) {
  return code == 4 ? "int" : code == 8 ? "counter" : "timestamp";
}

std::string_view chars(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ScalarValue unknownValue(uint64_t code, ByteView bytes) {
  return ScalarValue::Unknown(static_cast<uint8_t>(code), chars(bytes));
}

}  // namespace

uint64_t StringValueMeta(uint64_t length) { return meta(length, 6); }

// For numbers the length is the LEB128 size, not the width of the type: uint 300 takes two bytes
// (AC 02), so the result is 2 << 4 | 3 = 0x23.
uint64_t EncodeValueMeta(const ScalarValue& v) {
  switch (v.Type()) {
    case ScalarType::kNull:
      return 0;
    case ScalarType::kFalse:
      return 1;
    case ScalarType::kTrue:
      return 2;
    case ScalarType::kUint:
      return meta(encoding::ULEBSize(v.Uint()), 3);
    case ScalarType::kInt:
      return meta(encoding::SLEBSize(v.Int()), 4);
    case ScalarType::kFloat64:
      return kFloatMeta;
    case ScalarType::kString:
      return StringValueMeta(v.Str().size());
    case ScalarType::kBytes:
      return meta(v.Bytes().size(), 7);
    case ScalarType::kCounter:
      return meta(encoding::SLEBSize(v.Int()), 8);
    case ScalarType::kTimestamp:
      return meta(encoding::SLEBSize(v.Int()), 9);
    case ScalarType::kUnknown:
      // The mask keeps a code above 15 from altering the length.
      return meta(v.Bytes().size(), v.UnknownCode() & 0xF);
  }
  return 0;
}

void AppendValueData(Bytes& out, const ScalarValue& v) {
  switch (v.Type()) {
    case ScalarType::kUint:
      encoding::AppendULEB128(out, v.Uint());
      return;
    case ScalarType::kInt:
    case ScalarType::kCounter:
    case ScalarType::kTimestamp:
      encoding::AppendSLEB128(out, v.Int());
      return;
    case ScalarType::kFloat64:
      encoding::AppendFloat64(out, v.Float64());
      return;
    case ScalarType::kString:
    case ScalarType::kBytes:
    case ScalarType::kUnknown: {
      std::string_view d = v.Data();
      out.insert(out.end(), d.begin(), d.end());
      return;
    }
    // Null, false and true are fully described by their code and append nothing.
    default:
      return;
  }
}

namespace {

// The value of a type that needs no number parsing: null, false, true, string, bytes, or a code
// this program does not know, from exactly its bytes.
ScalarValue fromBytes(uint64_t code, ByteView bytes) {
  switch (code) {
    case 0:
      return ScalarValue{};
    case 1:
      return ScalarValue::OfType(ScalarType::kFalse);
    case 2:
      return ScalarValue::OfType(ScalarType::kTrue);
    case 6:
      return ScalarValue::Text(ScalarType::kString, chars(bytes));
    case 7:
      return ScalarValue::Text(ScalarType::kBytes, chars(bytes));
    default:
      return unknownValue(code, bytes);
  }
}

// Float counts as a number here, so both decoders must handle code 5 before they reach the LEB128
// branches.
bool isNumber(uint64_t code) {
  return code == 3 || code == 4 || code == 5 || code == 8 || code == 9;
}

// Reads `length` bytes for a string, bytes or unknown value; the reader stays put on failure.
Result<ByteView> readLength(encoding::Reader& values, uint64_t length) {
  // Checking first means an oversized length fails before the reader is touched, and the cast
  // below only sees values no larger than the remaining input.
  if (length > values.Remaining()) return encoding::ErrUnexpectedEnd;
  return values.ReadBytes(static_cast<int64_t>(length));
}

// Null means there is no fixed text, and the caller then builds one that includes the code.
const char* lengthError(uint64_t code) {
  return code == 6 ? "reading string value: " : code == 7 ? "reading bytes value: " : nullptr;
}

}  // namespace

// The length half of the metadata is not looked at; the size of `bytes` counts instead. Metadata
// 0x35 with three bytes is a short float and gives 0.0.
ScalarValue DecodeValueFromMeta(uint64_t meta_value, ByteView bytes) {
  uint64_t code = meta_value & 0xF;
  if (!isNumber(code)) return fromBytes(code, bytes);
  if (code == 5) {
    return types::NewFloat64(bytes.size() >= 8 ? floatFrom(bytes.first(8)) : 0.0);
  }
  if (code == 3) {
    auto n = encoding::ReadULEB128(bytes, 0);
    return types::NewUint(n.ok() ? n->value : 0);
  }
  auto n = encoding::ReadSLEB128(bytes, 0);
  return withInt(signedType(code), n.ok() ? n->value : 0);
}

Result<ScalarValue> DecodeValue(encoding::RLEDecoder<uint64_t>& meta_col,
                                encoding::Reader& values) {
  auto next = meta_col.Next();
  if (!next.ok()) return Error::Wrap("reading value meta: ", next.error());
  // A null entry in the metadata column stands for a null value and takes nothing from `values`.
  if (!next->has_value()) return ScalarValue{};
  uint64_t code = **next & 0xF;
  uint64_t length = **next >> 4;
  // The stated length plays no part for these three codes, so the reader does not move.
  if (code <= 2) return fromBytes(code, {});
  if (!isNumber(code)) {
    auto b = readLength(values, length);
    if (!b.ok()) {
      const char* what = lengthError(code);
      return Error::Wrap(what ? what : fmt::format("reading unknown value type {}: ", code),
                         b.error());
    }
    return fromBytes(code, *b);
  }
  if (code == 5) {
    auto d = values.ReadFloat64();
    if (!d.ok()) return Error::Wrap("reading float64 value: ", d.error());
    return types::NewFloat64(*d);
  }
  if (code == 3) {
    // For integers the length only separates zero from the rest; otherwise the LEB128 number
    // itself marks where it ends. Without this check a zero-length entry would consume the next
    // value's bytes.
    if (length == 0) return types::NewUint(0);
    auto n = values.ReadULEB128();
    if (!n.ok()) return Error::Wrap("reading uint value: ", n.error());
    return types::NewUint(*n);
  }
  if (length == 0) return withInt(signedType(code), 0);
  auto n = values.ReadSLEB128();
  if (!n.ok()) return Error::Wrap(fmt::format("reading {} value: ", signedName(code)), n.error());
  return withInt(signedType(code), *n);
}

}  // namespace tavry::crdt::columnar
