// The actor table in byte order.
#include <algorithm>
#include <numeric>

#include "crdt/doc.h"
#include "crdt/doc_state.h"

namespace tavry::crdt {

namespace {

bool actorsSorted(const std::vector<ActorId>& actors) {
  return std::is_sorted(actors.begin(), actors.end());
}

}  // namespace

void Doc::CanonicalizeActors() {
  if (actorsSorted(s_->actors)) return;
  std::vector<uint32_t> by_bytes(s_->actors.size());
  std::iota(by_bytes.begin(), by_bytes.end(), 0);
  std::stable_sort(by_bytes.begin(), by_bytes.end(),
                   [&](uint32_t a, uint32_t b) { return s_->actors[a] < s_->actors[b]; });
  std::vector<uint32_t> new_index(s_->actors.size());
  std::vector<ActorId> table;
  table.reserve(s_->actors.size());
  for (uint32_t i = 0; i < by_bytes.size(); i++) {
    new_index[by_bytes[i]] = i;
    table.push_back(s_->actors[by_bytes[i]]);
  }

  s_->op_set.RenumberActors(new_index);
  s_->op_set.SetActors(table);
  s_->actors = std::move(table);

  OpId own{1, s_->actor_idx};
  own = opset::RenumberedId(own, new_index);
  s_->actor_idx = own.actor_idx;
  for (opset::ChangeRecord& r : s_->change_records) {
    if (r.actor_idx < new_index.size()) r.actor_idx = new_index[r.actor_idx];
  }
  // Pending ops and the loaded history name actors by index as well; leaving them would point
  // them at other actors after the re-sort.
  for (OpId& id : s_->pending_ops) id = opset::RenumberedId(id, new_index);
  s_->history.RenumberActors(new_index);
}

}  // namespace tavry::crdt
