/*
 * Maps a hydrate tree's kind to the object type needed to hold it; a scalar leaves the switch and
 * gives nullopt.
 */
#include "crdt/types/hydrate.h"

namespace tavry::crdt::types {

std::optional<ObjType> HydrateValue::ObjectType() const {
  switch (kind) {
    case HydrateKind::kMap:
      return ObjType::kMap;
    case HydrateKind::kList:
      return ObjType::kList;
    case HydrateKind::kText:
      return ObjType::kText;
    case HydrateKind::kScalar:
      break;
  }
  return std::nullopt;
}

}  // namespace tavry::crdt::types
