// Patch: one difference between a document at two points of its history, as Diff of Doc gives
// them: keys set and removed in maps, elements inserted and removed in lists, text inserted and
// removed, each with the path from the root to the object concerned.
#ifndef TAVRY_CRDT_DIFF_H_
#define TAVRY_CRDT_DIFF_H_

#include <string>
#include <vector>

#include "crdt/doc_types.h"

namespace tavry::crdt {

enum class PatchAction : uint8_t {
  kPut = 0,         // a map key holds a new or changed value: key, value, obj_id
  kInsert = 2,      // one element inserted into a list: index, value, obj_id
  kSpliceText = 3,  // a run of characters inserted into a text: index, text
  kDeleteKey = 4,   // a map key no longer holds a value: key
  kDeleteSeq = 5,   // a run of elements removed from a list or text: index, length
};

struct Patch {
  ObjId obj{};
  // Root first, down to the object's parent (a map key or a list index); empty for the root.
  std::vector<PathElement> path{};
  PatchAction action = PatchAction::kPut;
  std::string key{};
  uint64_t index = 0;   // a position at the later point
  uint64_t length = 0;  // removed elements
  Value value{};        // an object value carries its type only
  ExId obj_id{};        // the op that set the value; for an object value, the object
  std::string text{};
};

}  // namespace tavry::crdt

#endif  // TAVRY_CRDT_DIFF_H_
