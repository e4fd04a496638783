/*
 * Builds the array, slice and map descriptors that the Wire templates keep in static storage, with
 * their Go spellings. Slices and maps store the addresses of their element types, so those objects
 * must outlive them.
 */
#include "gob/bind.h"

namespace tavry::gob {

// A spelling set on the type wins; otherwise it follows from the kind, so 16 unsigned bits give
// "uint16".
std::string SpellingOf(const Type& type) {
  if (!type.spelling.empty()) return type.spelling;
  switch (type.kind) {
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kUint:
      return "uint" + std::to_string(type.bits);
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
