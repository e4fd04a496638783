// A tree describing a whole value to create in one step: a scalar, or a map, list or text with
// everything inside it.
//
//   HydrateValue todo = HydrateValue::Map({{"done", HydrateValue::Scalar(NewBool(false))},
//                                          {"title", HydrateValue::Text("Buy milk")}});
//   todo.ObjectType();   // ObjType::kMap
#ifndef TAVRY_CRDT_TYPES_HYDRATE_H_
#define TAVRY_CRDT_TYPES_HYDRATE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crdt/types/value.h"

namespace tavry::crdt::types {

// There is no table kind.
enum class HydrateKind : int { kScalar = 0, kMap = 1, kList = 2, kText = 3 };

struct HydrateValue {
  HydrateKind kind = HydrateKind::kScalar;
  ScalarValue scalar{};                               // kScalar
  std::map<std::string, HydrateValue> map_entries{};  // kMap; the order carries no meaning
  std::vector<HydrateValue> list_items{};             // kList, in order
  std::string text{};                                 // kText

  static HydrateValue Scalar(ScalarValue s) { return HydrateValue{.scalar = std::move(s)}; }
  static HydrateValue Map(std::map<std::string, HydrateValue> entries) {
    return HydrateValue{.kind = HydrateKind::kMap, .map_entries = std::move(entries)};
  }
  static HydrateValue List(std::vector<HydrateValue> items) {
    return HydrateValue{.kind = HydrateKind::kList, .list_items = std::move(items)};
  }
  static HydrateValue Text(std::string s) {
    return HydrateValue{.kind = HydrateKind::kText, .text = std::move(s)};
  }

  // Map, list or text for those kinds; nullopt for a scalar.
  std::optional<ObjType> ObjectType() const;
};

}  // namespace tavry::crdt::types

#endif  // TAVRY_CRDT_TYPES_HYDRATE_H_
