// Test helpers: ops built the way documents build them, applied the way documents apply them.
#ifndef TAVRY_CRDT_OPSET_TEST_OPS_H_
#define TAVRY_CRDT_OPSET_TEST_OPS_H_

#include <string>

#include "crdt/opset/op_set.h"

namespace tavry::crdt::opset::testing {

// Default object for the map helpers; a test passes another ObjId to reach a nested object.
inline constexpr ObjId kRoot{};

// Apply links only the ids in `pred`, so overwriting a key means naming the ops replaced; with
// none, earlier values at the key gain no successor.
inline Op MapSet(OpId id, std::string key, types::ScalarValue value, OpIdList pred = {},
                 ObjId obj = kRoot) {
  return Op{.id = id,
            .obj = obj,
            .key = Key::Map(std::move(key)),
            .value = std::move(value),
            .pred = std::move(pred)};
}

inline Op MakeObject(OpId id, std::string key, ObjType type, ObjId obj = kRoot) {
  return Op{.id = id, .obj = obj, .key = Key::Map(std::move(key)), .action = MakeActionOf(type)};
}

// With `insert` set, the key names the element to insert after, not the one acted on.
inline Op InsertChar(OpId id, ObjId obj, OpId after, std::string ch) {
  return Op{.id = id,
            .obj = obj,
            .key = Key::Seq(after),
            .insert = true,
            .value = types::NewStr(std::move(ch))};
}

// Here the key is the element itself: to delete a character inserted by op 5 and not changed
// since, both `elem` and `pred` name op 5.
inline Op SeqDelete(OpId id, ObjId obj, OpId elem, OpIdList pred) {
  return Op{.id = id,
            .obj = obj,
            .key = Key::Seq(elem),
            .action = Action::kDelete,
            .pred = std::move(pred)};
}

inline Op MapDelete(OpId id, std::string key, OpIdList pred, ObjId obj = kRoot) {
  return Op{.id = id,
            .obj = obj,
            .key = Key::Map(std::move(key)),
            .action = Action::kDelete,
            .pred = std::move(pred)};
}

inline types::ScalarValue CounterValue(int64_t n) {
  return types::ScalarValue{.typ = types::ScalarType::kCounter, .int_val = n};
}

// The value is the step, not the total: adding 5 to a counter set to 10 stores 5, as a plain int.
inline Op Increment(OpId id, std::string key, int64_t by, OpIdList pred) {
  return Op{.id = id,
            .key = Key::Map(std::move(key)),
            .action = Action::kIncrement,
            .value = types::NewInt(by),
            .pred = std::move(pred)};
}

// Records the op as successor of its predecessors, then inserts it.
inline void Apply(OpSet& set, const Op& op) {
  for (OpId pred : op.pred) set.UpdateSucc(pred, op.id);
  // Until this insert, the predecessors name a successor the set may not hold yet.
  set.InsertOp(op);
}

}  // namespace tavry::crdt::opset::testing

#endif  // TAVRY_CRDT_OPSET_TEST_OPS_H_
