// The values a replicated document holds and returns: object types, scalar values and the Value
// that every read gives back.
//
//   ScalarValue title = NewStr("Groceries");
//   title.String();                        // "Groceries"
//   ScalarValue hits = NewCounter(3);
//   hits.String();                         // "counter(3)"
//   Value v = Value::Object(ObjType::kText);  // v.String() == "text"
//
// All are plain values; copying one copies its strings and bytes.
#ifndef TAVRY_CRDT_TYPES_VALUE_H_
#define TAVRY_CRDT_TYPES_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/types/heap_bytes.h"

namespace tavry::crdt::types {

// The type of an object. The codes are those of the actions that make such objects, so an
// object's type is its make-action; other codes can arrive from stored data and are kept.
enum class ObjType : uint8_t { kMap = 0, kList = 2, kText = 4, kTable = 6 };

// "map", "list", "text", "table", else "unknown(<code>)".
std::string ToString(ObjType t);
// True for list and text only.
bool IsSequence(ObjType t);
// True for the four codes above.
bool IsKnownObjType(uint8_t code);

// The type code of a scalar. Codes 0 to 9 are the value-type codes of the binary format's value
// metadata; kUnknown holds a value of a type code this program does not know (10 to 15).
enum class ScalarType : uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kUint = 3,
  kInt = 4,
  kFloat64 = 5,
  kString = 6,
  kBytes = 7,
  kCounter = 8,
  kTimestamp = 9,
  kUnknown = 255,
};

// "null", "false", "true", "uint", "int", "float64", "string", "bytes", "counter", "timestamp",
// else "unknown(<code>)" (kUnknown included).
std::string ToString(ScalarType t);

// One scalar, in 16 bytes: a number in place, a string or bytes of up to 14 bytes in place, and
// longer ones in one heap block of their own. The accessors give the payload of the value's type
// and zero (or empty) for any other type, so a reader never sees another type's bytes:
//   Int(), Counter(), Timestamp(): int, counter and timestamp; Uint(): uint; Float64(): float64;
//   Str(): string; Bytes(): bytes and unknown; UnknownCode(): the stored type code of an unknown.
// A plain value: copying one copies its bytes.
class alignas(8) ScalarValue {
 public:
  ScalarValue() = default;  // null
  ScalarValue(const ScalarValue& other) { copyFrom(other); }
  ScalarValue& operator=(const ScalarValue& other) {
    if (this != &other) {
      freeHeap();
      copyFrom(other);
    }
    return *this;
  }
  ScalarValue(ScalarValue&& other) noexcept { takeFrom(other); }
  ScalarValue& operator=(ScalarValue&& other) noexcept {
    if (this != &other) {
      freeHeap();
      takeFrom(other);
    }
    return *this;
  }
  ~ScalarValue() { freeHeap(); }

  // Values of each type. REQUIRES: `t` is kNull, kFalse or kTrue for OfType.
  static ScalarValue OfType(ScalarType t) {
    ScalarValue s;
    s.typ_ = t;
    return s;
  }
  // REQUIRES: a numeric type.
  static ScalarValue Number(ScalarType t, uint64_t bits) {
    ScalarValue s = OfType(t);
    s.setWord(bits);
    return s;
  }
  // REQUIRES: kString or kBytes.
  static ScalarValue Text(ScalarType t, std::string_view bytes) {
    ScalarValue s = OfType(t);
    s.setData(bytes);
    return s;
  }
  // A value of a type code this program does not know (10 to 15), kept with its raw bytes.
  static ScalarValue Unknown(uint8_t code, std::string_view bytes);

  ScalarType Type() const { return typ_; }
  bool IsNull() const { return typ_ == ScalarType::kNull; }
  // True only for the true type.
  bool Bool() const { return typ_ == ScalarType::kTrue; }
  int64_t Int() const { return holdsSigned() ? static_cast<int64_t>(word()) : 0; }
  int64_t Counter() const { return Int(); }
  int64_t Timestamp() const { return Int(); }
  uint64_t Uint() const { return typ_ == ScalarType::kUint ? word() : 0; }
  double Float64() const;
  std::string_view Str() const { return typ_ == ScalarType::kString ? data() : std::string_view(); }
  std::span<const uint8_t> Bytes() const;
  uint8_t UnknownCode() const;
  // The bytes of a string, bytes or unknown value; empty for every other type.
  std::string_view Data() const { return holdsBytes() ? data() : std::string_view(); }

  // Same type and same payload: floats compare numerically (NaN equals nothing, 0 equals -0);
  // unknown values compare their code and bytes.
  bool Equal(const ScalarValue& other) const;

  // The text form: "null", "false", "true", decimal numbers, floats in shortest %g form, the
  // string unquoted, bytes in lower-case hex, "counter(<n>)", "timestamp(<n>)", and
  // "unknown(<code>, <hex bytes>)" for any other code.
  std::string String() const;

 private:
  static constexpr uint8_t kInlineMax = 14;
  static constexpr uint8_t kOnHeap = 0xFF;

  bool holdsSigned() const {
    return typ_ == ScalarType::kInt || typ_ == ScalarType::kCounter ||
           typ_ == ScalarType::kTimestamp;
  }
  bool holdsBytes() const {
    return typ_ == ScalarType::kString || typ_ == ScalarType::kBytes ||
           typ_ == ScalarType::kUnknown;
  }
  std::string_view data() const {
    return len_ != kOnHeap ? std::string_view(rest_, len_)
                           : HeapBytesView(reinterpret_cast<const char*>(word()));
  }
  // An unknown value's code sits where in-place bytes would start, so its bytes go to the heap.
  void setData(std::string_view bytes) {
    if (bytes.size() > kInlineMax || typ_ == ScalarType::kUnknown) return setHeap(bytes);
    len_ = static_cast<uint8_t>(bytes.size());
    if (!bytes.empty()) std::memcpy(rest_, bytes.data(), bytes.size());
  }
  void setHeap(std::string_view bytes);
  void copyFrom(const ScalarValue& other) {
    typ_ = other.typ_;
    len_ = other.len_;
    std::memcpy(rest_, other.rest_, sizeof rest_);
    if (len_ == kOnHeap) setHeap(other.data());
  }
  void freeHeap() {
    if (len_ == kOnHeap) FreeHeapBytes(reinterpret_cast<char*>(word()));
    len_ = 0;
  }
  // Leaves `other` null.
  void takeFrom(ScalarValue& other) {
    typ_ = other.typ_;
    len_ = other.len_;
    std::memcpy(rest_, other.rest_, sizeof rest_);
    other.typ_ = ScalarType::kNull;
    other.len_ = 0;
  }

  uint64_t word() const {
    uint64_t w;
    std::memcpy(&w, rest_ + kWordAt, sizeof w);
    return w;
  }
  void setWord(uint64_t w) { std::memcpy(rest_ + kWordAt, &w, sizeof w); }

  ScalarType typ_ = ScalarType::kNull;
  // Bytes in place: their count (0 to kInlineMax), or kOnHeap where a heap block holds them.
  uint8_t len_ = 0;
  // The bytes in place; or, from kWordAt, the number's bits or the address of the heap block (an
  // 8-byte length, then the bytes). An unknown value keeps its type code in the first byte and
  // its bytes always on the heap.
  char rest_[kInlineMax] = {};
  static constexpr size_t kWordAt = 6;  // rest_ + 6 is the value's second aligned word
};

ScalarValue NewBool(bool b);
ScalarValue NewInt(int64_t i);
ScalarValue NewUint(uint64_t u);
ScalarValue NewFloat64(double f);
ScalarValue NewCounter(int64_t n);
ScalarValue NewTimestamp(int64_t t);
inline ScalarValue NewStr(std::string_view s) { return ScalarValue::Text(ScalarType::kString, s); }
// Copies the bytes.
ScalarValue NewBytes(std::span<const uint8_t> b);

// What a read returns: an object (by type only; its id comes beside it) or a scalar.
struct Value {
  bool is_object = false;
  ObjType obj_type = ObjType::kMap;  // meaningful when is_object
  ScalarValue scalar{};              // meaningful when !is_object

  static Value Object(ObjType t) { return Value{.is_object = true, .obj_type = t}; }
  static Value Scalar(ScalarValue s) { return Value{.scalar = std::move(s)}; }

  // The object type's name for an object, else the scalar's text form.
  std::string String() const;
};

}  // namespace tavry::crdt::types

#endif  // TAVRY_CRDT_TYPES_VALUE_H_
