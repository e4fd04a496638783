// A type description as a body carries it.
#ifndef TAVRY_GOB_WIRE_TYPE_H_
#define TAVRY_GOB_WIRE_TYPE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "gob/wire.h"

namespace tavry::gob {

struct WireField {
  std::string name;
  int64_t id = 0;
};

struct WireType {
  // kOpaque: a value that the peer's type marshals itself, sent as a byte string.
  enum class Form : uint8_t { kArray, kSlice, kStruct, kMap, kOpaque };
  Form form = Form::kStruct;
  std::string name;
  int64_t elem = 0;
  int64_t key = 0;
  int64_t length = 0;
  std::vector<WireField> fields;
};

// Reads one description; fails when it names no form or more than one.
base::Result<WireType> ReadWireType(Reader& in);

}  // namespace tavry::gob

#endif  // TAVRY_GOB_WIRE_TYPE_H_
