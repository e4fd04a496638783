// Where a value sits inside its object: a map key or an index among a sequence's visible
// elements.
//
//   Prop p = MapProp("title");   // p.String() == "title"
//   Prop q = SeqProp(3);         // q.String() == "3"
#ifndef TAVRY_CRDT_TYPES_PROP_H_
#define TAVRY_CRDT_TYPES_PROP_H_

#include <cstdint>
#include <string>

namespace tavry::crdt::types {

enum class PropKind : int { kMapKey = 0, kSeqIndex = 1 };

struct Prop {
  PropKind kind = PropKind::kMapKey;
  std::string map_key{};   // when kind is kMapKey
  uint64_t seq_index = 0;  // when kind is kSeqIndex

  bool IsMapKey() const { return kind == PropKind::kMapKey; }
  // The key itself for a map key, the index in decimal for a sequence index.
  std::string String() const;

  friend bool operator==(const Prop&, const Prop&) = default;
};

inline Prop MapProp(std::string key) { return Prop{.map_key = std::move(key)}; }
inline Prop SeqProp(uint64_t index) {
  return Prop{.kind = PropKind::kSeqIndex, .seq_index = index};
}

}  // namespace tavry::crdt::types

#endif  // TAVRY_CRDT_TYPES_PROP_H_
