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

static_assert(sizeof(ScalarValue) == 16);

ScalarValue& ScalarValue::operator=(const ScalarValue& other) {
  if (this != &other) {
    freeHeap();
    copyFrom(other);
  }
  return *this;
}

ScalarValue::ScalarValue(ScalarValue&& other) noexcept : typ_(other.typ_), len_(other.len_) {
  std::memcpy(rest_, other.rest_, sizeof rest_);
  other.typ_ = ScalarType::kNull;
  other.len_ = 0;
}

ScalarValue& ScalarValue::operator=(ScalarValue&& other) noexcept {
  if (this != &other) {
    freeHeap();
    typ_ = other.typ_;
    len_ = other.len_;
    std::memcpy(rest_, other.rest_, sizeof rest_);
    other.typ_ = ScalarType::kNull;
    other.len_ = 0;
  }
  return *this;
}

ScalarValue ScalarValue::OfType(ScalarType t) {
  ScalarValue s;
  s.typ_ = t;
  return s;
}

ScalarValue ScalarValue::Number(ScalarType t, uint64_t bits) {
  ScalarValue s;
  s.typ_ = t;
  s.setWord(bits);
  return s;
}

ScalarValue ScalarValue::Text(ScalarType t, std::string_view bytes) {
  ScalarValue s;
  s.typ_ = t;
  s.setData(bytes);
  return s;
}

ScalarValue ScalarValue::Unknown(uint8_t code, std::string_view bytes) {
  ScalarValue s;
  s.typ_ = ScalarType::kUnknown;
  s.rest_[0] = static_cast<char>(code);
  s.setData(bytes);
  return s;
}

double ScalarValue::Float64() const {
  return typ_ == ScalarType::kFloat64 ? std::bit_cast<double>(word()) : 0.0;
}

std::span<const uint8_t> ScalarValue::Bytes() const {
  if (typ_ != ScalarType::kBytes && typ_ != ScalarType::kUnknown) return {};
  std::string_view d = data();
  return {reinterpret_cast<const uint8_t*>(d.data()), d.size()};
}

uint8_t ScalarValue::UnknownCode() const {
  return typ_ == ScalarType::kUnknown ? static_cast<uint8_t>(rest_[0]) : 0;
}

uint64_t ScalarValue::word() const {
  uint64_t w;
  std::memcpy(&w, rest_ + kWordAt, sizeof w);
  return w;
}

void ScalarValue::setWord(uint64_t w) { std::memcpy(rest_ + kWordAt, &w, sizeof w); }

std::string_view ScalarValue::data() const {
  if (len_ != kOnHeap) return {rest_, len_};
  return HeapBytesView(reinterpret_cast<const char*>(word()));
}

// An unknown value's code sits where in-place bytes would start, so its bytes go to the heap.
void ScalarValue::setData(std::string_view bytes) {
  if (bytes.size() <= kInlineMax && typ_ != ScalarType::kUnknown) {
    len_ = static_cast<uint8_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(rest_, bytes.data(), bytes.size());
    return;
  }
  len_ = kOnHeap;
  setWord(reinterpret_cast<uint64_t>(NewHeapBytes(bytes)));
}

void ScalarValue::copyFrom(const ScalarValue& other) {
  typ_ = other.typ_;
  len_ = other.len_;
  std::memcpy(rest_, other.rest_, sizeof rest_);
  if (len_ == kOnHeap) setData(other.data());
}

void ScalarValue::freeHeap() {
  if (len_ == kOnHeap) FreeHeapBytes(reinterpret_cast<char*>(word()));
  len_ = 0;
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
      return Float64() == other.Float64();
    case ScalarType::kString:
    case ScalarType::kBytes:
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

ScalarValue NewStr(std::string_view s) { return ScalarValue::Text(ScalarType::kString, s); }

ScalarValue NewBytes(std::span<const uint8_t> b) {
  return ScalarValue::Text(ScalarType::kBytes, {reinterpret_cast<const char*>(b.data()), b.size()});
}

std::string Value::String() const { return is_object ? ToString(obj_type) : scalar.String(); }

}  // namespace tavry::crdt::types
