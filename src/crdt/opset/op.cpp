/*
 * Names action codes, turns ops into values, stores map keys and defines the orders in which ops
 * sort. The comparisons nest: OpLess compares objects and leaves ties to OpLessInObject, which
 * compares keys and then op ids. Key::Map chooses between the two places a map key can lie, and
 * setHeap fills the second.
 */
#include "crdt/opset/op.h"

#include <fmt/format.h>

#include <cstring>

#include "crdt/types/heap_bytes.h"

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
  // Reached for a code outside the enumerators, which the enum's byte can still hold. The cast
  // makes it print as a number.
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

static_assert(sizeof(Key) == 24);
// Every full op of a document is one of these; a new field here costs each of them.
static_assert(sizeof(Op) == 120);

// A key of 16 bytes still lies in place; one of 17 goes to the heap. The test for an empty key
// avoids a memcpy from a view whose data pointer may be null.
Key Key::Map(std::string_view k) {
  Key key;
  if (k.size() <= kInlineMax) {
    key.len_ = static_cast<uint8_t>(k.size());
    if (!k.empty()) std::memcpy(key.bytes_, k.data(), k.size());
  } else {
    key.len_ = kOnHeap;
    key.setHeap(k);
  }
  return key;
}

// The bytes hold the block's address itself, which block() reads back. Any address already there
// is overwritten without being freed; copyFrom relies on this, as those bytes then name the other
// key's block.
void Key::setHeap(std::string_view key) {
  char* copy = types::NewHeapBytes(key);
  std::memcpy(bytes_, &copy, sizeof copy);
}

int ObjIdCompare(const ObjId& a, const ObjId& b) {
  if (a.IsRoot() || b.IsRoot()) {
    if (a.IsRoot() && b.IsRoot()) return 0;
    return a.IsRoot() ? -1 : 1;
  }
  return a.Compare(b);
}

// The result is brought to -1, 0 or 1, because string_view::compare promises only a sign.
int KeyCompare(const Key& a, const Key& b) {
  if (a.Kind() != b.Kind()) return a.IsMap() ? -1 : 1;
  if (a.IsMap()) {
    int c = a.MapKey().compare(b.MapKey());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a.ElemId().Compare(b.ElemId());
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
