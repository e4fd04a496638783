// Naming the changes of a loaded document chunk. The chunk keeps its changes as rows without
// hashes; rebuilding each change's bytes from the ops gives the hashes, and a head of the chunk
// confirms every row it reaches, since a change's hash covers its dependencies' hashes.
#include <algorithm>

#include "absl/container/flat_hash_map.h"
#include "crdt/change_encoder.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

using columnar::ChangeRow;
using columnar::ChangeRows;
using opset::Op;

namespace {

// The rows in an order where every row follows its dependencies; rows on a cycle are left out.
std::vector<uint64_t> dependenciesFirst(const ChangeRows& rows) {
  std::vector<size_t> waiting(rows.size(), 0);
  std::vector<std::vector<uint64_t>> dependents(rows.size());
  for (uint64_t i = 0; i < rows.size(); i++) {
    for (uint64_t dep : rows[i].deps) {
      dependents[dep].push_back(i);
      waiting[i]++;
    }
  }
  std::vector<uint64_t> order;
  for (uint64_t i = 0; i < rows.size(); i++) {
    if (waiting[i] == 0) order.push_back(i);
  }
  for (size_t next = 0; next < order.size(); next++) {
    for (uint64_t d : dependents[order[next]]) {
      if (--waiting[d] == 0) order.push_back(d);
    }
  }
  return order;
}

}  // namespace

bool Doc::KnowsChange(const ChangeHash& hash) const {
  if (HasChangeHash(hash)) return true;
  if (s_->loaded_named || s_->history.RowCount() == 0) return false;
  NameLoadedChanges();
  return HasChangeHash(hash);
}

void Doc::NameLoadedChanges() const {
  if (s_->loaded_named) return;
  s_->loaded_named = true;
  const ChangeRows& rows = s_->history.rows();
  if (rows.empty()) return;
  // Every op by its author, in counter order, with its predecessors found from the successors.
  std::vector<std::vector<Op>> by_actor(s_->actors.size());
  absl::flat_hash_map<OpId, std::vector<OpId>> preds;
  s_->op_set.ForEachOpSorted([&](const Op& op) {
    for (const OpId& s : op.succ) preds[s].push_back(op.id);
    if (op.id.actor_idx < by_actor.size()) by_actor[op.id.actor_idx].push_back(op);
  });
  for (std::vector<Op>& ops : by_actor) {
    std::sort(ops.begin(), ops.end(), [](const Op& a, const Op& b) { return a.id < b.id; });
  }
  // A change's ops are its author's above the author's previous change, up to its highest.
  absl::flat_hash_map<std::pair<uint32_t, uint64_t>, uint64_t> floor_of;  // (actor, seq) -> op
  {
    std::vector<std::vector<ChangeRow>> by_author(s_->actors.size());
    for (const ChangeRow& row : rows) {
      if (row.actor_idx < by_author.size()) by_author[row.actor_idx].push_back(row);
    }
    for (auto& list : by_author) {
      std::sort(list.begin(), list.end(),
                [](const ChangeRow& a, const ChangeRow& b) { return a.seq < b.seq; });
      uint64_t floor = 0;
      for (const ChangeRow& row : list) {
        floor_of[{row.actor_idx, row.seq}] = floor;
        floor = std::max(floor, row.max_op);
      }
    }
  }
  std::vector<std::optional<ChangeHash>> hashes(rows.size());
  ChangeEncoder encoder;
  for (uint64_t r : dependenciesFirst(rows)) {
    const ChangeRow row = rows[r];
    if (row.actor_idx >= s_->actors.size()) continue;
    std::vector<ChangeHash> deps;
    for (uint64_t dep : row.deps) {
      if (hashes[dep]) deps.push_back(*hashes[dep]);
    }
    if (deps.size() != row.deps.size()) continue;
    const std::vector<Op>& mine = by_actor[row.actor_idx];
    uint64_t floor = floor_of[{row.actor_idx, row.seq}];
    auto from = std::upper_bound(mine.begin(), mine.end(), floor,
                                 [](uint64_t c, const Op& op) { return c < op.id.counter; });
    auto to = std::upper_bound(mine.begin(), mine.end(), row.max_op,
                               [](uint64_t c, const Op& op) { return c < op.id.counter; });
    std::vector<Op> ops(from, to);
    for (Op& op : ops) {
      auto it = preds.find(op.id);
      op.pred = it == preds.end() ? std::vector<OpId>{} : it->second;
      std::sort(op.pred.begin(), op.pred.end());
      op.succ.clear();
    }
    uint64_t start = ops.empty() ? row.max_op : ops.front().id.counter;
    encoder.Start(row.actor_idx);
    for (Op& op : ops) encoder.Add(op);
    hashes[r] = storage::ComputeHash(
        storage::ChunkType::kChange,
        encoder.Finish(s_->actors, deps, row.seq, start, row.time, row.message));
  }
  // Only what a head of the chunk confirms is named.
  std::vector<bool> confirmed(rows.size(), false);
  std::vector<uint64_t> stack;
  for (const auto& [hash, row] : s_->history.Named()) {
    if (hashes[row] == hash && !confirmed[row]) {
      confirmed[row] = true;
      stack.push_back(row);
    }
  }
  while (!stack.empty()) {
    uint64_t row = stack.back();
    stack.pop_back();
    for (uint64_t dep : rows[row].deps) {
      if (!confirmed[dep]) {
        confirmed[dep] = true;
        stack.push_back(dep);
      }
    }
  }
  for (uint64_t r = 0; r < rows.size(); r++) {
    if (confirmed[r] && !s_->history.RowOf(*hashes[r])) s_->history.Name(*hashes[r], r);
  }
}

base::Result<std::vector<opset::ChangeRecord>> Doc::LoadedRecords() const {
  NameLoadedChanges();
  const ChangeRows& rows = s_->history.rows();
  std::vector<std::optional<ChangeHash>> hash_of(rows.size());
  for (const auto& [hash, row] : s_->history.Named()) hash_of[row] = hash;
  std::vector<opset::ChangeRecord> out;
  out.reserve(rows.size());
  for (uint64_t r = 0; r < rows.size(); r++) {
    if (!hash_of[r]) {
      return base::Error::New(
          "crdt: cannot merge: a change of the other document's loaded history has no name");
    }
    const ChangeRow row = rows[r];
    opset::ChangeRecord record{.hash = *hash_of[r],
                               .actor_idx = row.actor_idx,
                               .seq = row.seq,
                               .max_op = row.max_op,
                               .time = row.time,
                               .message = std::string(row.message)};
    for (uint64_t dep : row.deps) {
      if (!hash_of[dep]) continue;
      record.dep_hashes.push_back(*hash_of[dep]);
    }
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace tavry::crdt
