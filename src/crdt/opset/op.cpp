#include "crdt/opset/op.h"

#include <fmt/format.h>

namespace tavry::crdt::opset {

std::string ToString(Action a) {
  switch (a) {
    case Action::kMakeMap:
      return "MakeMap";
    case Action::kSet:
      return "Set";
    case Action::kMakeList:
      return "MakeList";
    case Action::kDelete:
      return "Delete";
    case Action::kMakeText:
      return "MakeText";
    case Action::kIncrement:
      return "Increment";
    case Action::kMakeTable:
      return "MakeTable";
    case Action::kMark:
      return "Mark";
  }
  return fmt::format("Action({})", static_cast<unsigned>(a));
}

bool IsMake(Action a) {
  return a == Action::kMakeMap || a == Action::kMakeList || a == Action::kMakeText ||
         a == Action::kMakeTable;
}

ObjType Op::MadeType() const { return MadeTypeOf(action); }

ObjType MadeTypeOf(Action action) {
  switch (action) {
    case Action::kMakeList:
      return ObjType::kList;
    case Action::kMakeText:
      return ObjType::kText;
    case Action::kMakeTable:
      return ObjType::kTable;
    default:
      return ObjType::kMap;
  }
}

Value Op::ToValue() const {
  if (IsMake(action)) return Value::Object(MadeType());
  return Value::Scalar(value);
}

int ObjIdCompare(const ObjId& a, const ObjId& b) {
  if (a.IsRoot() || b.IsRoot()) {
    if (a.IsRoot() && b.IsRoot()) return 0;
    return a.IsRoot() ? -1 : 1;
  }
  return a.Compare(b);
}

int KeyCompare(const Key& a, const Key& b) {
  if (a.kind != b.kind) return a.kind == KeyKind::kMap ? -1 : 1;
  if (a.kind == KeyKind::kMap) {
    int c = a.map_key.compare(b.map_key);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.elem_id.Compare(b.elem_id);
}

bool OpLessInObject(const Op& a, const Op& b) {
  int c = KeyCompare(a.key, b.key);
  return c != 0 ? c < 0 : a.id < b.id;
}

bool OpLess(const Op& a, const Op& b) {
  int c = ObjIdCompare(a.obj, b.obj);
  return c != 0 ? c < 0 : OpLessInObject(a, b);
}

}  // namespace tavry::crdt::opset
