/*
 * Gives object types and scalar values their text forms, builds scalars of each type, and compares
 * them. The New functions turn their argument into raw bits or a byte view and hand it to the
 * factories in the header, which set the type before the payload. Readers check that type before
 * they interpret the stored word or bytes. Value::String joins the two halves, naming an object's
 * type or printing the scalar.
 */
#include "crdt/types/value.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "base/floats.h"
#include "crdt/types/heap_bytes.h"
#include "crdt/types/ids.h"

namespace tavry::crdt::types {

std::string ToString(ObjType t) {
  switch (t) {
    case ObjType::kMap:
      return "map";
    case ObjType::kList:
      return "list";
    case ObjType::kText:
      return "text";
    case ObjType::kTable:
      return "table";
  }
  // Reached for a code outside the enum, since such codes are kept: code 5 gives "unknown(5)".
  return fmt::format("unknown({})", static_cast<unsigned>(t));
}

bool IsSequence(ObjType t) { return t == ObjType::kList || t == ObjType::kText; }

bool IsKnownObjType(uint8_t code) { return code == 0 || code == 2 || code == 4 || code == 6; }

std::string ToString(ScalarType t) {
  switch (t) {
    case ScalarType::kNull:
      return "null";
    case ScalarType::kFalse:
      return "false";
    case ScalarType::kTrue:
      return "true";
    case ScalarType::kUint:
      return "uint";
    case ScalarType::kInt:
      return "int";
    case ScalarType::kFloat64:
      return "float64";
    case ScalarType::kString:
      return "string";
    case ScalarType::kBytes:
      return "bytes";
    case ScalarType::kCounter:
      return "counter";
    case ScalarType::kTimestamp:
      return "timestamp";
    case ScalarType::kUnknown:
      break;
  }
  return fmt::format("unknown({})", static_cast<unsigned>(t));
}

// One type byte, one length byte and 14 payload bytes make 16, which puts the word at rest_ + 6 on
// offset 8.
static_assert(sizeof(ScalarValue) == 16);

ScalarValue ScalarValue::Unknown(uint8_t code, std::string_view bytes) {
  ScalarValue s;
  // The type must be set before setData, which reads it to send even short bytes to the heap. The
  // block's address then fills rest_[6] to rest_[13], so the code in rest_[0] survives.
  s.typ_ = ScalarType::kUnknown;
  s.rest_[0] = static_cast<char>(code);
  s.setData(bytes);
  return s;
}

double ScalarValue::Float64() const {
  return typ_ == ScalarType::kFloat64 ? std::bit_cast<double>(word()) : 0.0;
}

// The span may point into this object, so it must not outlive the value or a change to it.
std::span<const uint8_t> ScalarValue::Bytes() const {
  if (typ_ != ScalarType::kBytes && typ_ != ScalarType::kUnknown) return {};
  std::string_view d = data();
  return {reinterpret_cast<const uint8_t*>(d.data()), d.size()};
}

uint8_t ScalarValue::UnknownCode() const {
  return typ_ == ScalarType::kUnknown ? static_cast<uint8_t>(rest_[0]) : 0;
}

// Overwrites the word without freeing what it held. copyFrom relies on this: the word it has just
// copied is still the other value's block, which must stay alive.
void ScalarValue::setHeap(std::string_view bytes) {
  len_ = kOnHeap;
  setWord(reinterpret_cast<uint64_t>(NewHeapBytes(bytes)));
}

bool ScalarValue::Equal(const ScalarValue& other) const {
  if (typ_ != other.typ_) return false;
  switch (typ_) {
    case ScalarType::kNull:
    case ScalarType::kFalse:
    case ScalarType::kTrue:
      return true;
    case ScalarType::kUint:
    case ScalarType::kInt:
    case ScalarType::kCounter:
    case ScalarType::kTimestamp:
      return word() == other.word();
    case ScalarType::kFloat64:
      // Compared as doubles, not as words, because 0.0 and -0.0 have different bits.
      return Float64() == other.Float64();
    case ScalarType::kString:
    case ScalarType::kBytes:
      // Compares contents, since equal long strings sit in separate blocks with different
      // addresses.
      return data() == other.data();
    case ScalarType::kUnknown:
      return data() == other.data() && UnknownCode() == other.UnknownCode();
  }
  return false;
}

std::string ScalarValue::String() const {
  switch (typ_) {
    case ScalarType::kNull:
      return "null";
    case ScalarType::kFalse:
      return "false";
    case ScalarType::kTrue:
      return "true";
    case ScalarType::kUint:
      return fmt::format("{}", Uint());
    case ScalarType::kInt:
      return fmt::format("{}", Int());
    case ScalarType::kFloat64:
      return base::FormatFloatG(Float64());
    case ScalarType::kString:
      return std::string(Str());
    case ScalarType::kBytes:
      return HexOf(Bytes());
    case ScalarType::kCounter:
      return fmt::format("counter({})", Int());
    case ScalarType::kTimestamp:
      return fmt::format("timestamp({})", Int());
    case ScalarType::kUnknown:
      break;
  }
  return fmt::format("unknown({}, {})", UnknownCode(), HexOf(Bytes()));
}

ScalarValue NewBool(bool b) {
  return ScalarValue::OfType(b ? ScalarType::kTrue : ScalarType::kFalse);
}

ScalarValue NewInt(int64_t i) {
  // The cast keeps the bit pattern, so -1 is stored as all ones and Int() casts it back to -1.
  return ScalarValue::Number(ScalarType::kInt, static_cast<uint64_t>(i));
}

ScalarValue NewUint(uint64_t u) { return ScalarValue::Number(ScalarType::kUint, u); }

ScalarValue NewFloat64(double f) {
  return ScalarValue::Number(ScalarType::kFloat64, std::bit_cast<uint64_t>(f));
}

ScalarValue NewCounter(int64_t n) {
  return ScalarValue::Number(ScalarType::kCounter, static_cast<uint64_t>(n));
}

ScalarValue NewTimestamp(int64_t t) {
  return ScalarValue::Number(ScalarType::kTimestamp, static_cast<uint64_t>(t));
}

ScalarValue NewBytes(std::span<const uint8_t> b) {
  // 14 bytes stay in place and 15 go to the heap; an empty span is never read.
  return ScalarValue::Text(ScalarType::kBytes, {reinterpret_cast<const char*>(b.data()), b.size()});
}

std::string Value::String() const { return is_object ? ToString(obj_type) : scalar.String(); }

}  // namespace tavry::crdt::types
