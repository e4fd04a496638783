#include "crdt/types/value.h"

#include <fmt/format.h>

#include "base/floats.h"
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

bool ScalarValue::Equal(const ScalarValue& other) const {
  if (typ != other.typ) return false;
  switch (typ) {
    case ScalarType::kNull:
    case ScalarType::kFalse:
    case ScalarType::kTrue:
      return true;
    case ScalarType::kUint:
      return uint_val == other.uint_val;
    case ScalarType::kInt:
    case ScalarType::kCounter:
    case ScalarType::kTimestamp:
      return int_val == other.int_val;
    case ScalarType::kFloat64:
      return float_val == other.float_val;
    case ScalarType::kString:
      return str_val == other.str_val;
    case ScalarType::kBytes:
    case ScalarType::kUnknown:
      return bytes_val == other.bytes_val && int_val == other.int_val;
  }
  return false;
}

std::string ScalarValue::String() const {
  switch (typ) {
    case ScalarType::kNull:
      return "null";
    case ScalarType::kFalse:
      return "false";
    case ScalarType::kTrue:
      return "true";
    case ScalarType::kUint:
      return fmt::format("{}", uint_val);
    case ScalarType::kInt:
      return fmt::format("{}", int_val);
    case ScalarType::kFloat64:
      return base::FormatFloatG(float_val);
    case ScalarType::kString:
      return str_val;
    case ScalarType::kBytes:
      return HexOf(bytes_val);
    case ScalarType::kCounter:
      return fmt::format("counter({})", int_val);
    case ScalarType::kTimestamp:
      return fmt::format("timestamp({})", int_val);
    case ScalarType::kUnknown:
      break;
  }
  return fmt::format("unknown({}, {})", int_val, HexOf(bytes_val));
}

ScalarValue NewBool(bool b) {
  return ScalarValue{.typ = b ? ScalarType::kTrue : ScalarType::kFalse};
}

ScalarValue NewInt(int64_t i) { return ScalarValue{.typ = ScalarType::kInt, .int_val = i}; }

ScalarValue NewStr(std::string s) {
  return ScalarValue{.typ = ScalarType::kString, .str_val = std::move(s)};
}

ScalarValue NewBytes(std::span<const uint8_t> b) {
  return ScalarValue{.typ = ScalarType::kBytes, .bytes_val = {b.begin(), b.end()}};
}

std::string Value::String() const { return is_object ? ToString(obj_type) : scalar.String(); }

}  // namespace tavry::crdt::types
