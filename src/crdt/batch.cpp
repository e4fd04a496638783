// Whole value trees written in one step: each object's contents made breadth first with
// consecutive op counters, as local edits pending the next commit.
#include <fmt/format.h>

#include "base/utf8.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"

namespace tavry::crdt {

using opset::Key;
using opset::Op;

namespace {

opset::Action actionOf(const HydrateValue& v) {
  switch (v.kind) {
    case HydrateKind::kMap:
      return opset::Action::kMakeMap;
    case HydrateKind::kList:
      return opset::Action::kMakeList;
    case HydrateKind::kText:
      return opset::Action::kMakeText;
    default:
      return opset::Action::kSet;
  }
}

bool isObject(const HydrateValue& v) { return v.kind != HydrateKind::kScalar; }

}  // namespace

// The queue grows while it is walked: filling one object appends its child objects, so a whole
// level is written before the next begins. Each queued object's own op must already be applied,
// and the value pointers must stay valid until the call returns. An empty object adds no ops.
void Doc::BatchFill(std::vector<std::pair<ObjId, const HydrateValue*>> queue) {
  for (size_t next = 0; next < queue.size(); next++) {
    // Not a structured binding: clang 14 cannot capture one in the lambda below.
    const ObjId obj = queue[next].first;
    // Both halves of the entry are copied out, since make appends to the queue and a reallocation
    // would invalidate references into it.
    const HydrateValue* value = queue[next].second;
    auto make = [&](Key key, bool insert, const HydrateValue& child) {
      OpId id = AllocOpId();
      ApplyOp(Op{.id = id,
                 .obj = obj,
                 .key = std::move(key),
                 .insert = insert,
                 .action = actionOf(child),
                 .value = isObject(child) ? ScalarValue{} : child.scalar});
      if (isObject(child)) queue.emplace_back(ObjId{id}, &child);
      return id;
    };
    if (value->kind == HydrateKind::kMap) {
      // std::map keeps its keys in bytewise order.
      for (const auto& [key, child] : value->map_entries) make(Key::Map(key), false, child);
    } else if (value->kind == HydrateKind::kList) {
      // Each element is keyed to the id of the one before it, starting from the head, so [x, y]
      // puts x after the head and then y after x.
      OpId after = kHeadElemId;
      for (const HydrateValue& child : value->list_items)
        after = make(Key::Seq(after), true, child);
    } else if (value->kind == HydrateKind::kText) {
      OpId after = kHeadElemId;
      for (size_t pos = 0; pos < value->text.size();) {
        // The position moves by the bytes decoded, so a two-byte character becomes one op.
        base::DecodedRune r = base::DecodeRune(value->text, pos);
        pos += r.width;
        std::string ch;
        base::AppendRune(ch, r.rune);
        // The temporary may die after this call: only objects are queued by address, and this is a
        // scalar.
        after = make(Key::Seq(after), true, HydrateValue::Scalar(NewStr(std::move(ch))));
      }
    }
  }
}

base::Result<ObjId> Doc::BatchCreateObject(ObjId obj, const Prop& prop, bool /*insert*/,
                                           const HydrateValue& value) {
  if (!isObject(value)) {
    return base::Error::New("BatchCreateObject requires a map, list, or text value, not scalar");
  }
  Op op{.obj = obj, .action = actionOf(value)};
  if (prop.IsMapKey()) {
    op.key = Key::Map(prop.map_key);
    op.pred = VisibleOpsAt(obj, prop.map_key);
  } else {
    TAVRY_ASSIGN_OR_RETURN(OpId after, InsertAfter(obj, prop.seq_index));
    op.key = Key::Seq(after);
    op.insert = true;
  }
  // The counter is taken only once the scalar check and the position lookup have passed, so a
  // refused call uses up no id.
  op.id = AllocOpId();
  ObjId made{op.id};
  ApplyOp(std::move(op));
  BatchFill({{made, &value}});
  return made;
}

// All root keys are written first and their contents afterwards in one shared walk, so with two
// texts both make ops precede the first character of either. Root keys not named in values are
// left alone.
void Doc::InitFromHydrate(const std::map<std::string, HydrateValue>& values) {
  std::vector<std::pair<ObjId, const HydrateValue*>> objects;
  for (const auto& [key, value] : values) {
    OpId id = AllocOpId();
    ApplyOp(Op{.id = id,
               .obj = kRootObjId,
               .key = Key::Map(key),
               .action = actionOf(value),
               .value = isObject(value) ? ScalarValue{} : value.scalar,
               .pred = VisibleOpsAt(kRootObjId, key)});
    if (isObject(value)) objects.emplace_back(ObjId{id}, &value);
  }
  BatchFill(std::move(objects));
}

// Stops at the first failure without undoing the deletes or inserts already made.
base::Result<void> Doc::SpliceValues(ObjId obj, uint64_t index, uint64_t del,
                                     std::span<const HydrateValue> values) {
  for (uint64_t i = 0; i < del; i++) {
    // The index stays put because later elements move down after each delete: index 3 with del 2
    // removes what stood at 3 and 4.
    if (auto done = Delete(obj, SeqProp(index)); !done.ok()) {
      return base::Error::Wrap(fmt::format("deleting at pos {}: ", index), done.error());
    }
  }
  for (size_t i = 0; i < values.size(); i++) {
    uint64_t pos = index + i;
    if (isObject(values[i])) {
      if (auto made = BatchCreateObject(obj, SeqProp(pos), true, values[i]); !made.ok()) {
        return base::Error::Wrap(fmt::format("inserting object at pos {}: ", pos), made.error());
      }
    } else if (auto done = Insert(obj, pos, values[i].scalar); !done.ok()) {
      return base::Error::Wrap(fmt::format("inserting scalar at pos {}: ", pos), done.error());
    }
  }
  return base::Ok();
}

}  // namespace tavry::crdt
