/*
 * Key "3" and index 3 both give "3", so the text alone does not tell the kinds apart.
 */
#include "crdt/types/prop.h"

namespace tavry::crdt::types {

std::string Prop::String() const {
  return kind == PropKind::kMapKey ? map_key : std::to_string(seq_index);
}

}  // namespace tavry::crdt::types
