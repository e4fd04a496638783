// Naming the changes of a loaded document chunk. The chunk keeps its changes as rows without
// hashes; rebuilding each change's bytes from the ops gives the hashes, and a head of the chunk
// confirms every row it reaches, since a change's hash covers its dependencies' hashes.
#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "base/radix_sort.h"
#include "crdt/change_encoder.h"
#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/doc_state.h"
#include "crdt/held_ops.h"
#include "crdt/storage/change_chunk.h"
#include "crdt/storage/chunk.h"

namespace tavry::crdt {

using columnar::ChangeRow;
using columnar::ChangeRows;
using opset::Op;

namespace {

// The rows in an order where every row follows its dependencies; rows on a cycle are left out.
// A long history has a row for every few ops: the dependents of all rows share one list.
std::vector<uint64_t> dependenciesFirst(const ChangeRows& rows) {
  std::vector<size_t> waiting(rows.size(), 0);
  std::vector<size_t> first(rows.size() + 1, 0);  // row d's dependents: [first[d], first[d+1])
  for (uint64_t i = 0; i < rows.size(); i++) {
    for (uint64_t dep : rows[i].deps) first[dep + 1]++;
  }
  for (size_t d = 0; d < rows.size(); d++) first[d + 1] += first[d];
  std::vector<uint64_t> dependents(first.back());
  std::vector<size_t> filled(first.begin(), first.end() - 1);
  for (uint64_t i = 0; i < rows.size(); i++) {
    for (uint64_t dep : rows[i].deps) {
      dependents[filled[dep]++] = i;
      waiting[i]++;
    }
  }
  std::vector<uint64_t> order;
  for (uint64_t i = 0; i < rows.size(); i++) {
    if (waiting[i] == 0) order.push_back(i);
  }
  for (size_t next = 0; next < order.size(); next++) {
    uint64_t row = order[next];
    for (size_t k = first[row]; k < first[row + 1]; k++) {
      if (--waiting[dependents[k]] == 0) order.push_back(dependents[k]);
    }
  }
  return order;
}

// Where each row's ops begin: above the highest op of its author's changes before it by
// sequence number. Rows that repeat an author's sequence number share the floor of the last.
std::vector<uint64_t> floorsOf(const ChangeRows& rows) {
  std::vector<uint64_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](uint64_t r) { return std::pair(rows.ActorOf(r), rows.SeqOf(r)); };
  std::sort(order.begin(), order.end(),
            [&](uint64_t a, uint64_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
  std::vector<uint64_t> floor_of(rows.size(), 0);
  uint64_t floor = 0;
  for (size_t i = 0; i < order.size();) {
    if (i == 0 || rows.ActorOf(order[i]) != rows.ActorOf(order[i - 1])) floor = 0;
    size_t end = i + 1;
    while (end < order.size() && key(order[end]) == key(order[i])) end++;
    for (size_t k = i; k + 1 < end; k++) floor = std::max(floor, rows[order[k]].max_op);
    for (size_t k = i; k < end; k++) floor_of[order[k]] = floor;
    floor = std::max(floor, rows[order[end - 1]].max_op);
    i = end;
  }
  return floor_of;
}

using Held = HeldOps::Held;

// Every op by its author, in counter order, with each op's predecessors (found from the
// successors of all ops), as references into the op set rather than copies: a long history
// holds hundreds of thousands of ops, and a full copy of each is hundreds of bytes.
class Authored {
 public:
  Authored(const opset::OpSet& set, size_t actors) : by_actor_(actors) {
    auto take = [&](const Op& op, bool copy) {
      for (const OpId& s : op.succ) preds_.push_back({s, op.id});
      if (op.id.actor_idx < by_actor_.size()) {
        by_actor_[op.id.actor_idx].push_back(copy ? held_.HoldCopy(op) : held_.Hold(op));
      }
    };
    set.ForEachOpSorted([&](const Op& op) { take(op, false); },
                        [&](const opset::CompactOp& op, ObjId obj) {
                          if (op.HasSucc()) preds_.push_back({op.Succ(), op.Id()});
                          if (op.Id().actor_idx < by_actor_.size()) {
                            by_actor_[op.Id().actor_idx].push_back(held_.Hold(op, obj));
                          }
                        },
                        [&](const Op& op) { take(op, true); });
    for (std::vector<Held>& ops : by_actor_) SortByOpId(ops, [](const Held& op) { return op.id; });
    SortPreds();
  }

  // Adds to `encoder` the ops of `actor` with counters in (floor, top], in counter order, each
  // with its predecessors; returns the counter of the first, else `top`.
  uint64_t AddChangeOps(uint32_t actor, uint64_t floor, uint64_t top, ChangeEncoder& encoder) {
    const std::vector<Held>& mine = by_actor_[actor];
    auto above = [](uint64_t c, const Held& op) { return c < op.id.counter; };
    auto from = std::upper_bound(mine.begin(), mine.end(), floor, above);
    auto to = std::upper_bound(mine.begin(), mine.end(), top, above);
    if (from >= to) return top;
    auto pred = std::lower_bound(preds_.begin(), preds_.end(), Pair{{from->id.counter, actor}, {}});
    for (auto it = from; it != to; ++it) {
      OpId id = it->id;
      while (pred != preds_.end() && ByActorThenCounter(pred->succ, id)) ++pred;
      auto end = pred;
      while (end != preds_.end() && end->succ == id) ++end;
      Add(*it, pred, end, encoder);
      pred = end;
    }
    return from->id.counter;
  }

 private:
  struct Pair {
    OpId succ;
    OpId pred;
    friend bool operator<(const Pair& a, const Pair& b) {
      // A change's ops are one actor's, so the pairs that name them lie together.
      return a.succ != b.succ ? ByActorThenCounter(a.succ, b.succ) : a.pred < b.pred;
    }
  };
  using PairIt = std::vector<Pair>::const_iterator;

  // By successor, then by predecessor among the few that share one.
  void SortPreds() {
    SortByOpId(
        preds_, [](const Pair& p) { return p.succ; }, /*by_actor=*/true);
    base::SortRuns(preds_, [](const Pair& p) { return p.succ; });
  }

  // The op with the predecessors in [pred, end): a compact one as stored when the compact form
  // can say them (none, or a delete's own element alone), else as a full op.
  void Add(const Held& op, PairIt pred, PairIt end, ChangeEncoder& encoder) {
    if (HeldOps::IsCompact(op)) {
      const opset::CompactOp c = held_.CompactOf(op);
      bool none = pred == end;
      bool own = !c.IsInsert() && end - pred == 1 && pred->pred == c.KeyElem();
      if (none || own) {
        encoder.AddCompact(opset::CompactOp(c.Id(), c.KeyElem(), c.IsInsert(), own, c.Text()),
                           held_.ObjOf(op));
        return;
      }
    }
    held_.Assign(op, scratch_);
    scratch_.pred.clear();
    for (; pred != end; ++pred) scratch_.pred.push_back(pred->pred);
    scratch_.succ.clear();
    encoder.Add(scratch_);
  }

  HeldOps held_;
  std::vector<std::vector<Held>> by_actor_;
  std::vector<Pair> preds_;  // (successor, op), sorted
  Op scratch_;
};

}  // namespace

bool Doc::HasChangeHash(const ChangeHash& hash) const {
  return s_->FindBody(hash) != nullptr || RecordsChange(hash);
}

bool Doc::RecordsChange(const ChangeHash& hash) const {
  if (s_->FindRecord(hash) != State::kNoRecord || s_->history.RowOf(hash)) return true;
  if (s_->loaded_named || s_->history.RowCount() == 0) return false;
  NameLoadedChanges();
  return s_->history.RowOf(hash).has_value();
}

void Doc::NameLoadedChanges(bool keep_bodies) const {
  if (s_->loaded_named && (s_->loaded_bodies || !keep_bodies)) return;
  s_->loaded_named = true;
  s_->loaded_bodies = keep_bodies;
  const ChangeRows& rows = s_->history.rows();
  if (rows.empty()) return;
  Authored authored(s_->op_set, s_->actors.size());
  // A change's ops are its author's above the author's previous change, up to its highest.
  std::vector<uint64_t> floor_of = floorsOf(rows);
  std::vector<std::optional<ChangeHash>> hashes(rows.size());
  std::vector<Bytes> bodies(keep_bodies ? rows.size() : 0);
  ChangeEncoder encoder;
  std::vector<ChangeHash> deps;
  for (uint64_t r : dependenciesFirst(rows)) {
    const ChangeRow row = rows[r];
    if (row.actor_idx >= s_->actors.size()) continue;
    deps.clear();
    for (uint64_t dep : row.deps) {
      if (hashes[dep]) deps.push_back(*hashes[dep]);
    }
    if (deps.size() != row.deps.size()) continue;
    encoder.Start(row.actor_idx);
    uint64_t start = authored.AddChangeOps(row.actor_idx, floor_of[r], row.max_op, encoder);
    ByteView body = encoder.Finish(s_->actors, deps, row.seq, start, row.time, row.message);
    hashes[r] = storage::ComputeHash(storage::ChunkType::kChange, body);
    if (keep_bodies) bodies[r].assign(body.begin(), body.end());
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
    if (!confirmed[r]) continue;
    if (!s_->history.RowOf(*hashes[r])) s_->history.Name(*hashes[r], r);
    if (keep_bodies) s_->AddBody(*hashes[r], std::move(bodies[r]));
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
