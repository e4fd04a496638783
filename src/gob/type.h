// The records the codec speaks: a type tree declared once per record, and a dynamic value of it.
//
// The wire form is that of Go's encoding/gob, which the relay nodes and other devices speak: a
// body carries the description of its record type ahead of the value, so a reader matches fields
// by name and skips the ones it lacks.
//
// Types are immutable after construction and may be shared between threads.
#ifndef TAVRY_GOB_TYPE_H_
#define TAVRY_GOB_TYPE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::gob {

enum class Kind : uint8_t {
  kBool,
  kInt,
  kUint,
  kFloat,
  kBytes,
  kString,
  kArray,
  kSlice,
  kMap,
  kStruct
};

struct Type;

struct Field {
  std::string name;
  const Type* type = nullptr;
  // The peer holds the field through a pointer: an absent value is left out, where a struct or
  // array field is always sent.
  bool optional = false;
};

struct Type {
  Kind kind = Kind::kStruct;
  // The peer's own name of a named type ("ChunkKey"); empty for an unnamed one.
  std::string name;
  // The peer's full spelling ("[]cloudproto.ChunkKey"), which names an unnamed type in the
  // description of a field that holds it.
  std::string spelling;
  // kInt, kUint: the width in bits (8, 16, 32 or 64); a wider value is refused both ways.
  int bits = 64;
  const Type* elem = nullptr;  // kArray, kSlice, kMap
  const Type* key = nullptr;   // kMap
  size_t length = 0;           // kArray
  std::vector<Field> fields;   // kStruct
};

// The basic types, shared by every record.
const Type& BoolType();
const Type& IntType();  // 64-bit
const Type& UintType(int bits);
// 64-bit; its Value holds the wire form in `u`: the IEEE 754 bits with their bytes reversed.
const Type& FloatType();
const Type& BytesType();
const Type& StringType();

// Composite types, each spelt as Go spells it from the spellings of its parts.
Type ByteArrayType(std::string name, std::string spelling, size_t length);
Type SliceType(const Type& elem);
Type MapType(const Type& key, const Type& elem);

// The Go spelling of a type inside a composite's name ("[]uint8", "int", "cloudproto.NoteID").
// Go's int and int64 travel alike; signed integers are spelt "int", the only one a relay
// composite holds.
std::string SpellingOf(const Type& type);

// A fixed array of bytes, held in a Value as its bytes rather than one value per element.
bool IsByteArray(const Type& type);

// A value of some Type. Which members count depends on the type's kind: `b`; `i`; `u`; `s` for
// kBytes, kString and byte arrays; `u` for kFloat (as FloatType says); `items` for other arrays and
// slices (the elements), kStruct (one per field, in order) and kMap (keys and values alternating).
// `present` is false only for an absent optional field.
struct Value {
  bool present = true;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  std::string s;
  std::vector<Value> items;

  friend bool operator==(const Value& a, const Value& b);
};

// Fails with "gob: a value <what> <bits> bits" when an integer `value` is wider than `type`.
base::Result<void> CheckWidth(const Type& type, const Value& value, std::string_view what);

// The zero value of `type`: what a reader leaves in a field that the body lacks. Optional fields
// are absent.
Value ZeroOf(const Type& type);

}  // namespace tavry::gob

#endif  // TAVRY_GOB_TYPE_H_
