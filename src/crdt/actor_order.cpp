// The actor table in byte order, and the small actor table of each new change.
#include <algorithm>
#include <numeric>

#include "crdt/doc.h"

namespace tavry::crdt {

using opset::Op;

namespace {

bool actorsSorted(const std::vector<ActorId>& actors) {
  return std::is_sorted(actors.begin(), actors.end());
}

// Applies `new_index` to an id when it names an actor of the table (counter not 0, index below
// the table size); other ids are left as they are.
void renumber(OpId& id, const std::vector<uint32_t>& new_index) {
  if (id.counter != 0 && id.actor_idx < new_index.size()) id.actor_idx = new_index[id.actor_idx];
}

void renumberOp(Op& op, const std::vector<uint32_t>& new_index) {
  renumber(op.id, new_index);
  renumber(op.obj.op_id, new_index);
  renumber(op.key.elem_id, new_index);
  renumber(op.elem_id, new_index);
  for (OpId& s : op.succ) renumber(s, new_index);
  for (OpId& p : op.pred) renumber(p, new_index);
}

}  // namespace

void Doc::CanonicalizeActors() {
  if (actorsSorted(actors_)) return;
  std::vector<uint32_t> by_bytes(actors_.size());
  std::iota(by_bytes.begin(), by_bytes.end(), 0);
  std::stable_sort(by_bytes.begin(), by_bytes.end(),
                   [&](uint32_t a, uint32_t b) { return actors_[a] < actors_[b]; });
  std::vector<uint32_t> new_index(actors_.size());
  std::vector<ActorId> table;
  table.reserve(actors_.size());
  for (uint32_t i = 0; i < by_bytes.size(); i++) {
    new_index[by_bytes[i]] = i;
    table.push_back(actors_[by_bytes[i]]);
  }

  std::vector<Op> ops = op_set_.AllOpsSorted();
  for (Op& op : ops) renumberOp(op, new_index);
  // Ops are large: their positions are sorted, and each op moved once. Ids are unique, so the
  // order is total and a stable sort is not needed.
  std::vector<uint32_t> order(ops.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return opset::OpLess(ops[a], ops[b]); });
  // In document order the op set takes them as it takes a loaded document's, in one pass.
  opset::OpSet rebuilt;
  size_t next = 0;
  bool loaded = rebuilt.LoadDistinctOps([&]() -> std::optional<Op> {
    if (next == order.size()) return std::nullopt;
    return ops[order[next++]];
  });
  if (!loaded) {
    rebuilt = opset::OpSet();
    for (uint32_t i : order) rebuilt.InsertOp(ops[i]);
  }
  op_set_ = std::move(rebuilt);
  op_set_.SetActors(table);
  actors_ = std::move(table);

  OpId own{1, actor_idx_};
  renumber(own, new_index);
  actor_idx_ = own.actor_idx;
  for (opset::ChangeRecord& r : change_records_) {
    if (r.actor_idx < new_index.size()) r.actor_idx = new_index[r.actor_idx];
  }
  // Pending ops and the loaded history name actors by index as well; leaving them would point
  // them at other actors after the re-sort.
  for (OpId& id : pending_ops_) renumber(id, new_index);
  history_.RenumberActors(new_index);
}

std::pair<std::vector<Op>, std::vector<Bytes>> Doc::EncodeLocalActors(std::vector<Op> ops,
                                                                       uint32_t author) const {
  // A change names few actors, so a list searched in order beats a hash map here.
  std::vector<uint32_t> local{author};
  std::vector<Bytes> others;
  auto localize = [&](OpId& id) {
    if (id.counter == 0) return;
    auto it = std::find(local.begin(), local.end(), id.actor_idx);
    if (it == local.end()) {
      others.push_back(id.actor_idx < actors_.size() ? actors_[id.actor_idx].Bytes() : Bytes());
      it = local.insert(local.end(), id.actor_idx);
    }
    id.actor_idx = static_cast<uint32_t>(it - local.begin());
  };
  for (Op& op : ops) {
    localize(op.id);
    localize(op.obj.op_id);
    localize(op.key.elem_id);
    for (OpId& p : op.pred) localize(p);
  }
  return {std::move(ops), std::move(others)};
}

}  // namespace tavry::crdt
