#include "crdt/change_encoder.h"

#include <algorithm>

#include "crdt/opset/compact_op.h"
#include "crdt/storage/change_chunk.h"

namespace tavry::crdt {

void ChangeEncoder::Start(uint32_t author) { local_.assign(1, author); }

void ChangeEncoder::localize(OpId& id) {
  if (id.counter == 0) return;
  if (id.actor_idx == local_[0]) {  // the author: most ops of a change name only it
    id.actor_idx = 0;
    return;
  }
  auto it = std::find(local_.begin(), local_.end(), id.actor_idx);
  if (it == local_.end()) it = local_.insert(local_.end(), id.actor_idx);
  id.actor_idx = static_cast<uint32_t>(it - local_.begin());
}

void ChangeEncoder::Add(opset::Op& op) {
  localize(op.id);
  localize(op.obj.op_id);
  op.key.RewriteElem([&](OpId& elem) { localize(elem); });
  for (OpId& p : op.pred) localize(p);
  ops_.Add(op);
}

size_t ChangeEncoder::AddFrom(const opset::OpSet& set, OpId id) {
  size_t entries = 0;
  set.VisitOp(
      id,
      [&](const opset::Op& op) {
        op_ = op;
        Add(op_);
        entries = 1 + op.pred.size();
      },
      [&](const opset::CompactOp& op, ObjId obj) {
        AddCompact(op, obj);
        entries = op.HasPred() ? 2 : 1;
      });
  return entries;
}

// A compact op stays compact with its actor numbers made change-local: a note opened again under
// another writer names the writer that made its text in every op, and a paste is thousands of ops.
void ChangeEncoder::AddCompact(const opset::CompactOp& op, ObjId obj) {
  // In the order Add localizes (the predecessor of a delete is its key element).
  OpId id = op.Id(), key = op.KeyElem();
  localize(id);
  localize(obj.op_id);
  localize(key);
  if (opset::CompactOp::Holds(id) && opset::CompactOp::Holds(key)) {
    ops_.AddCompact(opset::CompactOp(id, key, op.IsInsert(), op.HasPred(), op.Text()), obj);
    return;
  }
  opset::AssignOp(op, obj, op_);
  Add(op_);
}

ByteView ChangeEncoder::Finish(const std::vector<ActorId>& actors,
                               const std::vector<ChangeHash>& deps, uint64_t seq, uint64_t start_op,
                               int64_t time, std::string_view message) {
  static const Bytes kNoId;
  auto id_of = [&](uint32_t i) -> const Bytes& {
    return i < actors.size() ? actors[i].Bytes() : kNoId;
  };
  others_.clear();
  for (size_t i = 1; i < local_.size(); i++) others_.push_back(id_of(local_[i]));
  body_.clear();
  storage::AppendChangeChunkHeader(body_, deps, id_of(local_[0]), seq, start_op, time, message,
                                   others_);
  ops_.AppendBlock(body_);
  return body_;
}

}  // namespace tavry::crdt
