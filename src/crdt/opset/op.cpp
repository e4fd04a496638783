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

Key& Key::operator=(const Key& other) {
  if (this != &other) {
    freeHeap();
    copyFrom(other);
  }
  return *this;
}

Key::Key(Key&& other) noexcept { takeFrom(other); }

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    freeHeap();
    takeFrom(other);
  }
  return *this;
}

Key Key::Map(std::string_view k) {
  Key key;
  if (k.size() <= kInlineMax) {
    key.len_ = static_cast<uint8_t>(k.size());
    if (!k.empty()) std::memcpy(key.bytes_, k.data(), k.size());
  } else {
    key.len_ = kOnHeap;
    char* block = types::NewHeapBytes(k);
    std::memcpy(key.bytes_, &block, sizeof block);
  }
  return key;
}

Key Key::Seq(OpId elem) {
  Key key;
  key.kind_ = KeyKind::kSeq;
  std::memcpy(key.bytes_, &elem.counter, sizeof elem.counter);
  std::memcpy(key.bytes_ + sizeof elem.counter, &elem.actor_idx, sizeof elem.actor_idx);
  return key;
}

std::string_view Key::MapKey() const {
  if (kind_ != KeyKind::kMap) return {};
  if (len_ != kOnHeap) return {bytes_, len_};
  const char* block;
  std::memcpy(&block, bytes_, sizeof block);
  return types::HeapBytesView(block);
}

OpId Key::ElemId() const {
  OpId id;
  if (kind_ != KeyKind::kSeq) return id;
  std::memcpy(&id.counter, bytes_, sizeof id.counter);
  std::memcpy(&id.actor_idx, bytes_ + sizeof id.counter, sizeof id.actor_idx);
  return id;
}

void Key::copyFrom(const Key& other) {
  kind_ = other.kind_;
  len_ = other.len_;
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  if (kind_ == KeyKind::kMap && len_ == kOnHeap) {
    char* block = types::NewHeapBytes(other.MapKey());
    std::memcpy(bytes_, &block, sizeof block);
  }
}

void Key::freeHeap() {
  if (kind_ == KeyKind::kMap && len_ == kOnHeap) {
    char* block;
    std::memcpy(&block, bytes_, sizeof block);
    types::FreeHeapBytes(block);
  }
  len_ = 0;
}

// Leaves `other` the empty map key.
void Key::takeFrom(Key& other) {
  kind_ = other.kind_;
  len_ = other.len_;
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.kind_ = KeyKind::kMap;
  other.len_ = 0;
}

int ObjIdCompare(const ObjId& a, const ObjId& b) {
  if (a.IsRoot() || b.IsRoot()) {
    if (a.IsRoot() && b.IsRoot()) return 0;
    return a.IsRoot() ? -1 : 1;
  }
  return a.Compare(b);
}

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
