/*
 * Renders column types and specs as text, which the column reader puts into its error messages.
 */
#include "crdt/columnar/spec.h"

#include <fmt/format.h>

namespace tavry::crdt::columnar {

std::string ToString(ColumnType type) {
  switch (type) {
    case ColumnType::kGroup:
      return "Group";
    case ColumnType::kActor:
      return "Actor";
    case ColumnType::kInteger:
      return "Integer";
    case ColumnType::kDeltaInteger:
      return "DeltaInteger";
    case ColumnType::kBoolean:
      return "Boolean";
    case ColumnType::kString:
      return "String";
    case ColumnType::kValueMetadata:
      return "ValueMetadata";
    case ColumnType::kValue:
      return "Value";
  }
  // Type() masks to three bits and all eight codes are named above, so only a value cast from
  // elsewhere gets here. Having no default label lets compilers warn about an unhandled
  // enumerator.
  return fmt::format("Unknown({})", static_cast<unsigned>(type));
}

std::string ColumnSpec::String() const {
  return fmt::format("ColumnSpec(id: {}, type: {}, deflate: {})", ID(), ToString(Type()),
                     Deflate() ? "true" : "false");
}

}  // namespace tavry::crdt::columnar
