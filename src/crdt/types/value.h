// The values a replicated document holds and returns: object types, scalar values and the Value
// that every read gives back.
//
//   ScalarValue title = NewStr("Groceries");
//   title.String();                        // "Groceries"
//   ScalarValue hits{.typ = ScalarType::kCounter, .int_val = 3};
//   hits.String();                         // "counter(3)"
//   Value v = Value::Object(ObjType::kText);  // v.String() == "text"
//
// All are plain values; copying one copies its strings and bytes.
#ifndef TAVRY_CRDT_TYPES_VALUE_H_
#define TAVRY_CRDT_TYPES_VALUE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One scalar. Only the payload field of its type is meaningful, the others stay zero:
//   uint: uint_val; int, counter, timestamp: int_val; float64: float_val; string: str_val;
//   bytes: bytes_val; kUnknown: int_val holds the stored type code, bytes_val the raw bytes.
// The accessors do not check the type; callers check Type() first where it matters.
struct ScalarValue {
  ScalarType typ = ScalarType::kNull;
  int64_t int_val = 0;
  uint64_t uint_val = 0;
  double float_val = 0;
  std::string str_val{};
  std::vector<uint8_t> bytes_val{};

  ScalarType Type() const { return typ; }
  bool IsNull() const { return typ == ScalarType::kNull; }
  // True only for the true type.
  bool Bool() const { return typ == ScalarType::kTrue; }
  int64_t Int() const { return int_val; }
  int64_t Counter() const { return int_val; }
  int64_t Timestamp() const { return int_val; }
  uint64_t Uint() const { return uint_val; }
  double Float64() const { return float_val; }
  const std::string& Str() const { return str_val; }
  const std::vector<uint8_t>& Bytes() const { return bytes_val; }

  // Same type and same payload: floats compare numerically (NaN equals nothing, 0 equals -0);
  // bytes and unknown values compare their bytes and int_val; unnamed type codes never equal.
  bool Equal(const ScalarValue& other) const;

  // The text form: "null", "false", "true", decimal numbers, floats in shortest %g form, the
  // string unquoted, bytes in lower-case hex, "counter(<n>)", "timestamp(<n>)", and
  // "unknown(<int_val>, <hex bytes>)" for any other code.
  std::string String() const;
};

ScalarValue NewBool(bool b);
ScalarValue NewInt(int64_t i);
ScalarValue NewStr(std::string s);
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
