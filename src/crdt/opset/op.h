// Operations: what one edit of a replicated document does, where it acts, and the orders in
// which ops are kept and saved.
//
//   Op op{.id = {3, 0}, .key = Key::Map("title"), .action = Action::kSet,
//         .value = types::NewStr("Groceries")};
//   op.IsVisible();   // true until a later op names it as predecessor
//
// An op is a plain value; copying it copies its successor and predecessor lists and its value.
#ifndef TAVRY_CRDT_OPSET_OP_H_
#define TAVRY_CRDT_OPSET_OP_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/out_of_line.h"
#include "crdt/opset/op_id_list.h"
#include "crdt/types/heap_bytes.h"
#include "crdt/types/ids.h"
#include "crdt/types/prop.h"
#include "crdt/types/value.h"

namespace tavry::crdt::opset {

using types::ChangeHash;
using types::ObjId;
using types::ObjType;
using types::OpId;
using types::ScalarValue;
using types::Value;

// What an op does. The make actions carry the code of the object type they create.
enum class Action : uint8_t {
  kMakeMap = 0,
  kSet = 1,
  kMakeList = 2,
  kDelete = 3,
  kMakeText = 4,
  kIncrement = 5,
  kMakeTable = 6,
  kMark = 7,
};

// "MakeMap", "Set", ..., "Mark", else "Action(<code>)".
std::string ToString(Action a);
bool IsMake(Action a);
// The make-action of an object type (same code).
inline Action MakeActionOf(ObjType t) { return static_cast<Action>(t); }
// List, text or table for their make actions; map for every other action.
ObjType MadeTypeOf(Action a);

enum class KeyKind : uint8_t { kMap = 0, kSeq = 1 };

// Where within its object an op acts: a map key, or a sequence element. For an inserting op the
// element is the one after which the new element goes (the zero id is the head); for any other
// op it is the element acted on. 24 bytes: the element id, or a map key of up to 16 bytes, in
// place; a longer map key in a heap block of its own. A plain value; copies are deep.
class Key {
 public:
  Key() = default;  // the map key ""
  Key(const Key& other) { copyFrom(other); }
  Key& operator=(const Key& other) {
    if (this != &other) {
      freeHeap();
      copyFrom(other);
    }
    return *this;
  }
  Key(Key&& other) noexcept { takeFrom(other); }
  Key& operator=(Key&& other) noexcept {
    if (this != &other) {
      freeHeap();
      takeFrom(other);
    }
    return *this;
  }
  ~Key() { freeHeap(); }

  static Key Map(std::string_view k);
  static Key Seq(OpId elem) {
    Key key;
    key.SetSeq(elem);
    return key;
  }

  // Makes this the sequence key of `elem`; the same as assigning Seq(elem), for loops that key op
  // after op.
  void SetSeq(OpId elem) {
    freeHeap();
    kind_ = KeyKind::kSeq;
    std::memcpy(bytes_, &elem.counter, sizeof elem.counter);
    std::memcpy(bytes_ + sizeof elem.counter, &elem.actor_idx, sizeof elem.actor_idx);
  }

  // Rewrites a sequence key's element through `f`, called with an OpId& to change; a map key has
  // no element and is left as it is.
  template <typename F>
  void RewriteElem(F&& f) {
    if (!IsSeq()) return;
    OpId elem = ElemId();
    f(elem);
    SetSeq(elem);
  }

  KeyKind Kind() const { return kind_; }
  bool IsMap() const { return kind_ == KeyKind::kMap; }
  bool IsSeq() const { return kind_ == KeyKind::kSeq; }
  // The map key; empty for a sequence key. Valid while this key lives unchanged.
  std::string_view MapKey() const {
    if (kind_ != KeyKind::kMap) return {};
    return len_ != kOnHeap ? std::string_view(bytes_, len_) : types::HeapBytesView(block());
  }
  // The element; the zero id for a map key.
  OpId ElemId() const {
    OpId id;
    if (kind_ != KeyKind::kSeq) return id;
    std::memcpy(&id.counter, bytes_, sizeof id.counter);
    std::memcpy(&id.actor_idx, bytes_ + sizeof id.counter, sizeof id.actor_idx);
    return id;
  }

  friend bool operator==(const Key& a, const Key& b) {
    return a.kind_ == b.kind_ && a.MapKey() == b.MapKey() && a.ElemId() == b.ElemId();
  }

 private:
  static constexpr uint8_t kInlineMax = 16;
  static constexpr uint8_t kOnHeap = 0xFF;

  bool onHeap() const { return kind_ == KeyKind::kMap && len_ == kOnHeap; }
  char* block() const {
    char* b;
    std::memcpy(&b, bytes_, sizeof b);
    return b;
  }
  void copyFrom(const Key& other) {
    kind_ = other.kind_;
    len_ = other.len_;
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    if (onHeap()) setHeap(other.MapKey());
  }
  // Stores `key` in a new heap block. REQUIRES: no block is held.
  void setHeap(std::string_view key);
  void freeHeap() {
    if (onHeap()) types::FreeHeapBytes(block());
    len_ = 0;
  }
  // Leaves `other` the empty map key.
  void takeFrom(Key& other) {
    kind_ = other.kind_;
    len_ = other.len_;
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.kind_ = KeyKind::kMap;
    other.len_ = 0;
  }

  // A sequence key's element id (counter, then actor index); a map key's bytes (up to
  // kInlineMax), or the address of its heap block in the first eight.
  alignas(8) char bytes_[16] = {};
  KeyKind kind_ = KeyKind::kMap;
  uint8_t len_ = 0;  // a map key's length in place, or kOnHeap
};

struct Op {
  OpId id{};
  ObjId obj{};  // the zero id is the root map
  // The flags below sit in the key's tail padding.
  [[no_unique_address]] Key key{};
  bool insert = false;  // inserts a new element whose id is this op's id
  Action action = Action::kSet;
  bool expand = false;  // a mark's expand flag, as written
  ScalarValue value{};  // of a Set, the amount of an Increment, the value of a Mark
  OpIdList succ{};      // the ops that superseded this one, in the order recorded
  OpIdList pred{};      // the ops this one supersedes
  // The two fields below are nearly always empty, so they hold nothing in place.
  base::OutOfLine<std::string> mark_name{};  // on the Mark op that opens a mark only
  base::OutOfLine<OpId> elem_id{};           // carried along; nothing here reads it

  // No successors and not a Delete.
  bool IsVisible() const { return succ.empty() && action != Action::kDelete; }
  // Whether the op can be the value of the sequence element it is keyed at. A Mark keyed at an
  // element only anchors a range laid over the text; taking the element's place would hide
  // the character it is anchored at. A Mark inserted as an element of its own is that element.
  bool CanHoldElement() const { return insert || action != Action::kMark; }
  // List, text or table for their make actions; map for every other action.
  ObjType MadeType() const;
  // An object value for a make op, else a copy of the scalar.
  Value ToValue() const;
};

// Object ids: every root id (counter 0) is equal and first; others compare as op ids.
int ObjIdCompare(const ObjId& a, const ObjId& b);
// Keys: map keys before sequence keys; map keys bytewise; sequence keys by element id.
int KeyCompare(const Key& a, const Key& b);
// Within one object: by key, then by op id.
bool OpLessInObject(const Op& a, const Op& b);
// Across the document: by object, then as OpLessInObject. The saved order of ops.
bool OpLess(const Op& a, const Op& b);

// The document's record of one change it holds; no op-set operation reads it.
struct ChangeRecord {
  ChangeHash hash{};
  uint32_t actor_idx = 0;  // the author's index in the actor table
  uint64_t seq = 0;        // the author's sequence number
  uint64_t max_op = 0;     // the highest op counter in the change, never below its start op
  int64_t time = 0;        // milliseconds since the Unix epoch
  std::string message{};
  std::vector<ChangeHash> dep_hashes{};
  std::vector<uint8_t> extra{};
};

// One of several concurrent values at a key.
struct OpValue {
  Value value{};
  OpId id{};
};

// Where a made object hangs and what it is.
struct ObjInfo {
  ObjId parent{};
  ObjType obj_type = ObjType::kMap;
};

struct ParentInfo {
  ObjId parent{};
  types::Prop prop{};
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_OP_H_
