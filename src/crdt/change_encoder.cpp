#include "crdt/change_encoder.h"

#include <algorithm>

#include "crdt/storage/change_chunk.h"

namespace tavry::crdt {

namespace {

// Every id of an op in the order actor numbers are given out: the op's own, its object, its
// key's element, its predecessors.
template <typename OpT, typename F>
void forEachId(OpT& op, F visit) {
  visit(op.id);
  visit(op.obj.op_id);
  visit(op.key.elem_id);
  for (auto& p : op.pred) visit(p);
}

}  // namespace

void ChangeEncoder::Start(uint32_t author) { local_.assign(1, author); }

void ChangeEncoder::localize(OpId& id) {
  if (id.counter == 0) return;
  auto it = std::find(local_.begin(), local_.end(), id.actor_idx);
  if (it == local_.end()) it = local_.insert(local_.end(), id.actor_idx);
  id.actor_idx = static_cast<uint32_t>(it - local_.begin());
}

bool ChangeEncoder::keepsNumbers(const opset::Op& op) {
  bool same = true;
  forEachId(op, [&](OpId id) {
    OpId local = id;
    localize(local);
    same = same && local.actor_idx == id.actor_idx;
  });
  return same;
}

void ChangeEncoder::Add(const opset::Op& op) {
  // Where the author is the document's first actor, most ops keep their numbers: those are
  // written without a copy.
  if (keepsNumbers(op)) {
    ops_.Add(op);
    return;
  }
  local_op_ = op;
  forEachId(local_op_, [&](OpId& id) { localize(id); });
  ops_.Add(local_op_);
}

void ChangeEncoder::RenumberActors(std::span<const uint32_t> new_index) {
  for (uint32_t& actor : local_) {
    if (actor < new_index.size()) actor = new_index[actor];
  }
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
