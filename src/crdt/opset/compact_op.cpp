/*
 * Converts between full ops and compact records. IsCompactable is the gate: ToCompact narrows ids
 * without checking them, so calling it on a refused op would lose data. AssignOp goes back, taking
 * the object from its caller because the record holds none.
 */
#include "crdt/opset/compact_op.h"

namespace tavry::crdt::opset {

std::string UnpackText(uint32_t packed) {
  std::string out;
  // Stops at the first zero byte, which is why PackText refuses NUL: "x\0" would come back as "x".
  for (; packed != 0; packed >>= 8) out += static_cast<char>(packed & 0xFF);
  return out;
}

uint32_t PackedText(const ScalarValue& value) { return PackText(value.Str()); }

uint32_t PackText(std::string_view s) {
  if (s.empty() || s.size() > 4) return 0;
  uint32_t packed = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\0') return 0;
    // The uint8_t cast stops bytes above 0x7F from sign-extending over their neighbours; E2 82 AC
    // packs to 0xAC82E2.
    packed |= uint32_t{static_cast<uint8_t>(s[i])} << (8 * i);
  }
  return packed;
}

uint32_t PackedTextOf(const Op& op) { return IsMake(op.action) ? 0 : PackedText(op.value); }

bool IsCompactable(const Op& op) {
  if (op.id.counter == 0 || !op.key.IsSeq() || op.mark_name.has_value() || op.expand ||
      op.elem_id.has_value() || op.succ.size() > 1 || !CompactOp::Holds(op.id) ||
      !CompactOp::Holds(op.key.ElemId()) || (!op.succ.empty() && !CompactOp::Holds(op.succ[0]))) {
    return false;
  }
  if (op.insert) {
    return op.action == Action::kSet && op.pred.empty() &&
           op.value.Type() == types::ScalarType::kString && PackedText(op.value) != 0;
  }
  // The record keeps one flag for the predecessor, and AssignOp restores its id from the key, so
  // any other predecessor must be refused.
  return op.action == Action::kDelete && op.value.IsNull() &&
         (op.pred.empty() || (op.pred.size() == 1 && op.pred[0] == op.key.ElemId()));
}

CompactOp ToCompact(const Op& op) {
  CompactOp c(op.id, op.key.ElemId(), op.insert, !op.insert && !op.pred.empty(),
              op.insert ? PackedText(op.value) : 0);
  if (!op.succ.empty()) c.SetSucc(op.succ[0]);
  return c;
}

Op ToOp(const CompactOp& c, ObjId obj) {
  Op op;
  AssignOp(c, obj, op);
  return op;
}

void AssignOp(const CompactOp& c, ObjId obj, Op& out) {
  out.id = c.Id();
  out.obj = obj;
  out.key.SetSeq(c.KeyElem());
  out.insert = c.IsInsert();
  out.action = c.IsInsert() ? Action::kSet : Action::kDelete;
  out.value = c.IsInsert() ? types::NewStr(UnpackText(c.Text())) : ScalarValue{};
  // Clearing matters because `out` may still hold another op's lists.
  out.succ.clear();
  if (c.HasSucc()) out.succ.push_back(c.Succ());
  out.pred.clear();
  if (c.HasPred()) out.pred.push_back(c.KeyElem());
  out.mark_name.reset();
  out.expand = false;
  out.elem_id.reset();
}

}  // namespace tavry::crdt::opset
