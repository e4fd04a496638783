// Test helpers: ops built the way documents build them, applied the way documents apply them.
#ifndef TAVRY_CRDT_OPSET_OPS_TEST_UTIL_H_
#define TAVRY_CRDT_OPSET_OPS_TEST_UTIL_H_

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "crdt/opset/op_set.h"

namespace tavry::crdt::opset::testing {

inline constexpr ObjId kRoot{};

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

inline Op InsertChar(OpId id, ObjId obj, OpId after, std::string ch) {
  return Op{.id = id,
            .obj = obj,
            .key = Key::Seq(after),
            .insert = true,
            .value = types::NewStr(std::move(ch))};
}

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

inline types::ScalarValue CounterValue(int64_t n) { return types::NewCounter(n); }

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
  set.InsertOp(op);
}

inline OpSet InsertedOneByOne(const std::vector<Op>& ops) {
  OpSet set;
  for (const Op& op : ops) set.InsertOp(op);
  return set;
}

// Loads `ops`, in tree order, into an empty op set as a loaded document does; what
// LoadDistinctOps returns.
inline bool LoadAll(OpSet& set, const std::vector<Op>& ops) {
  size_t next = 0;
  return set.LoadDistinctOps([&](Op& op) {
    if (next == ops.size()) return false;
    op = ops[next++];
    return true;
  });
}

// Every field of the op, floats by their bits: ops read back exactly when these are equal.
inline std::string DescribeOp(const Op& op) {
  auto ids = [](const OpIdList& list) {
    std::string out = "[";
    for (OpId id : list) out += id.String() + " ";
    return out + "]";
  };
  const types::ScalarValue& v = op.value;
  return op.id.String() + " obj=" + op.obj.String() +
         " key=" + std::to_string(static_cast<int>(op.key.Kind())) + ":" +
         std::string(op.key.MapKey()) + ":" + op.key.ElemId().String() +
         " insert=" + std::to_string(op.insert) + " action=" + ToString(op.action) +
         " value=" + types::ToString(v.Type()) + ":" + std::to_string(v.Int()) + ":" +
         std::to_string(v.Uint()) + ":" + std::to_string(std::bit_cast<uint64_t>(v.Float64())) +
         ":" + std::string(v.Data()) + "/" + std::to_string(v.Data().size()) + ":" +
         std::to_string(v.UnknownCode()) + " succ=" + ids(op.succ) + " pred=" + ids(op.pred) +
         " mark=" + *op.mark_name + ":" + std::to_string(op.expand) +
         " elem=" + op.elem_id->String();
}

inline std::vector<std::string> DescribeOps(const std::vector<Op>& ops) {
  std::vector<std::string> out;
  for (const Op& op : ops) out.push_back(DescribeOp(op));
  return out;
}

// What every read gives, in one list: the sorted ops; RootKeyOf and CopyOp of each; for each
// object (the root and each one made) its keys and text, and at each key that any op names (and
// one none names) Get and GetAll; then the reads at each clock (GetAt at those keys, KeysAt).
// Reads that make stored ops full come last. Two op sets holding the same ops, in whatever form,
// give the same list.
inline std::vector<std::string> DumpReads(const OpSet& set, const std::vector<Clock>& clocks) {
  std::vector<Op> ops = set.AllOpsSorted();
  std::vector<std::string> out = DescribeOps(ops);
  std::vector<ObjId> objs = {kRoot};
  std::vector<std::string> keys = {"never set"};
  for (const Op& op : ops) {
    if (IsMake(op.action)) objs.push_back(ObjId{op.id});
    if (op.key.IsMap()) keys.emplace_back(op.key.MapKey());
    std::optional<Op> copy = set.CopyOp(op.id);
    out.push_back(op.id.String() + " root key " + set.RootKeyOf(op.id).value_or("<none>") +
                  " copy " + (copy ? DescribeOp(*copy) : "<none>"));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto value = [](const std::optional<OpValue>& v) {
    return v ? v->id.String() + "=" + v->value.String() : std::string("<none>");
  };
  auto joined = [](const std::vector<std::string>& list) {
    std::string all;
    for (const std::string& s : list) all += s + ",";
    return all;
  };
  for (ObjId obj : objs) {
    out.push_back(obj.String() + " keys " + joined(set.Keys(obj)) + " text " + set.Text(obj));
    if (auto parent = set.GetParentInfo(obj); parent.ok()) {
      out.push_back(obj.String() + " parent " + parent->parent.String() + " at " +
                    parent->prop.String());
    }
    for (const std::string& key : keys) {
      std::string line = key + ": " + value(set.Get(obj, types::MapProp(key))) + " all ";
      for (const OpValue& v : set.GetAll(obj, types::MapProp(key))) line += value(v) + ",";
      line += " ids ";
      for (OpId id : set.VisibleIdsAtKey(obj, key)) line += id.String() + ",";
      out.push_back(line);
    }
  }
  // Every other object (the first made, the third...) is read whole (KeysAt) before its keys are
  // read (GetAt), the others after.
  auto keys_at = [&](size_t parity) {
    for (size_t i = parity; i < objs.size(); i += 2) {
      for (const Clock& clock : clocks) {
        out.push_back(objs[i].String() + " keys at " + joined(set.KeysAt(objs[i], clock)));
      }
    }
  };
  keys_at(1);
  for (const Clock& clock : clocks) {
    for (ObjId obj : objs) {
      for (const std::string& key : keys) {
        out.push_back(key + " at " + value(set.GetAt(obj, types::MapProp(key), clock)));
      }
    }
  }
  keys_at(0);
  return out;
}

}  // namespace tavry::crdt::opset::testing

#endif  // TAVRY_CRDT_OPSET_OPS_TEST_UTIL_H_
