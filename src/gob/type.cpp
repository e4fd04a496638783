#include "gob/type.h"

#include <fmt/format.h>

namespace tavry::gob {

namespace {

Type Basic(Kind kind, int bits = 64) {
  Type type;
  type.kind = kind;
  type.bits = bits;
  return type;
}

}  // namespace

const Type& BoolType() {
  static const Type type = Basic(Kind::kBool);
  return type;
}

const Type& IntType() {
  static const Type type = Basic(Kind::kInt);
  return type;
}

const Type& UintType(int bits) {
  static const Type u8 = Basic(Kind::kUint, 8);
  static const Type u16 = Basic(Kind::kUint, 16);
  static const Type u32 = Basic(Kind::kUint, 32);
  static const Type u64 = Basic(Kind::kUint, 64);
  switch (bits) {
    case 8:
      return u8;
    case 16:
      return u16;
    case 32:
      return u32;
    default:
      return u64;
  }
}

const Type& FloatType() {
  static const Type type = Basic(Kind::kFloat);
  return type;
}

const Type& BytesType() {
  static const Type type = Basic(Kind::kBytes);
  return type;
}

const Type& StringType() {
  static const Type type = Basic(Kind::kString);
  return type;
}

bool IsByteArray(const Type& type) {
  return type.kind == Kind::kArray && type.elem->kind == Kind::kUint && type.elem->bits == 8;
}

bool operator==(const Value& a, const Value& b) {
  return a.present == b.present && a.b == b.b && a.i == b.i && a.u == b.u && a.s == b.s &&
         a.items == b.items;
}

base::Result<void> CheckWidth(const Type& type, const Value& value, std::string_view what) {
  if (type.bits >= 64) return base::Ok();
  int64_t half = int64_t{1} << (type.bits - 1);
  bool fits =
      type.kind == Kind::kUint ? value.u >> type.bits == 0 : value.i >= -half && value.i < half;
  if (fits) return base::Ok();
  return base::Error::New(fmt::format("gob: a value {} {} bits", what, type.bits));
}

Value ZeroOf(const Type& type) {
  Value value;
  if (IsByteArray(type)) {
    value.s.assign(type.length, '\0');
  } else if (type.kind == Kind::kArray) {
    value.items.assign(type.length, ZeroOf(*type.elem));
  } else if (type.kind == Kind::kStruct) {
    value.items.reserve(type.fields.size());
    for (const Field& field : type.fields) {
      value.items.push_back(ZeroOf(*field.type));
      if (field.optional) value.items.back().present = false;
    }
  }
  return value;
}

std::string SpellingOf(const Type& type) {
  if (!type.spelling.empty()) return type.spelling;
  switch (type.kind) {
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kUint:
      return "uint" + std::to_string(type.bits);
    case Kind::kFloat:
      return "float64";
    case Kind::kBytes:
      return "[]uint8";
    case Kind::kString:
      return "string";
    default:
      return type.name;
  }
}

Type ByteArrayType(std::string name, std::string spelling, size_t length) {
  Type type;
  type.kind = Kind::kArray;
  type.name = std::move(name);
  type.spelling = std::move(spelling);
  type.elem = &UintType(8);
  type.length = length;
  return type;
}

Type SliceType(const Type& elem) {
  Type type;
  type.kind = Kind::kSlice;
  type.spelling = "[]" + SpellingOf(elem);
  type.elem = &elem;
  return type;
}

Type MapType(const Type& key, const Type& elem) {
  Type type;
  type.kind = Kind::kMap;
  type.spelling = "map[" + SpellingOf(key) + "]" + SpellingOf(elem);
  type.key = &key;
  type.elem = &elem;
  return type;
}

}  // namespace tavry::gob
