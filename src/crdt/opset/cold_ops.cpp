// The op set's cold records: plain map ops of a loaded document kept in a ColdStore, and made
// full ops when a read needs them as such.
#include <algorithm>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

size_t OpSet::ColdLen() const {
  size_t n = 0;
  for (const auto& [first, place] : cold_trees_) n += tree_list_[place]->cold_live;
  return n;
}

bool OpSet::AddCold(OpTree& tree, const Op& op) {
  const uint32_t at = cold_.Size();
  const bool has = tree.cold_end > tree.cold_begin;
  // A tree's records lie together, in tree order: an op of an object met again after another
  // object's, or out of order, stays full.
  if ((has && tree.cold_end != at) || at == IdTable::kNone || !cold_.Append(op, has)) {
    return false;
  }
  if (!has) {
    tree.cold_begin = at;
    cold_trees_.emplace_back(at, tree.list_place);
  }
  tree.cold_end = at + 1;
  tree.cold_live++;
  return true;
}

bool OpSet::IndexCold() {
  cold_ids_.Clear();
  bool distinct = true;
  for (uint32_t i = 0; i < cold_.Size(); i++) {
    if (cold_.IsDead(i)) continue;
    distinct = distinct && cold_ids_.Get(cold_.Id(i)) == IdTable::kNone;
    cold_ids_.Set(cold_.Id(i), i);
  }
  return distinct;
}

void OpSet::MarkColdLastOnly() {
  for (const auto& [first, place] : cold_trees_) MarkColdLastOnly(*tree_list_[place]);
}

void OpSet::MarkColdLastOnly(OpTree& tree) const {
  tree.cold_last_only = true;
  for (uint32_t i = tree.cold_begin; i + 1 < tree.cold_end && tree.cold_last_only; i++) {
    tree.cold_last_only = !cold_.IsVisible(i) || cold_.KeyIndex(i + 1) != cold_.KeyIndex(i);
  }
}

std::optional<OpSet::ColdPlace> OpSet::FindCold(OpId id) const {
  if (cold_trees_.empty()) return std::nullopt;
  const uint32_t index = cold_ids_.Get(id);
  if (index == IdTable::kNone || cold_.IsDead(index)) return std::nullopt;
  // The last tree whose records start at or before the index.
  auto after = std::upper_bound(cold_trees_.begin(), cold_trees_.end(), index,
                                [](uint32_t i, const auto& tree) { return i < tree.first; });
  return ColdPlace{tree_list_[std::prev(after)->second], index};
}

Op* OpSet::PromoteCold(OpTree& tree, uint32_t index) const {
  uint32_t slot = arena_->Add(cold_.ToOp(index, tree.obj));
  Op* stored = arena_->At(slot);
  cold_.SetDead(index);
  cold_dead_++;
  tree.cold_live--;
  tree.ops.insert(stored);
  full_ids_.Set(stored->id, slot);
  if (stored->IsVisible()) tree.MarkVisible(stored);
  MarkWarm(tree);
  return stored;
}

void OpSet::PromoteColdOf(OpTree& tree) const {
  for (uint32_t i = tree.cold_begin; i < tree.cold_end && tree.cold_live > 0; i++) {
    if (!cold_.IsDead(i)) PromoteCold(tree, i);
  }
}

namespace {

// The first number in [first, last) for which `below` is false; it holds for those before only.
template <typename Below>
uint32_t PartitionPoint(uint32_t first, uint32_t last, Below below) {
  while (first < last) {
    const uint32_t mid = first + (last - first) / 2;
    if (below(mid)) {
      first = mid + 1;
    } else {
      last = mid;
    }
  }
  return first;
}

}  // namespace

std::pair<uint32_t, uint32_t> OpSet::ColdKeyRange(const OpTree& tree, std::string_view key) const {
  const uint32_t begin = tree.cold_begin, end = tree.cold_end;
  if (tree.cold_live == 0) return {end, end};
  // The tree's records, dead ones too, lie in tree order, so its keys are a run of the store's
  // keys in ascending order: the key is found among a few, then its records by number.
  const uint32_t last_key = cold_.KeyIndex(end - 1);
  const uint32_t k = PartitionPoint(cold_.KeyIndex(begin), last_key + 1,
                                    [&](uint32_t at) { return cold_.KeyAt(at) < key; });
  if (k > last_key || cold_.KeyAt(k) != key) return {end, end};
  // Found by number: a key can run on from the tree before into this one's first records.
  const uint32_t first =
      PartitionPoint(begin, end, [&](uint32_t i) { return cold_.KeyIndex(i) < k; });
  return {first, PartitionPoint(first, end, [&](uint32_t i) { return cold_.KeyIndex(i) <= k; })};
}

void OpSet::ForEachColdCurrent(const OpTree& tree, absl::FunctionRef<void(uint32_t)> visit) const {
  if (tree.cold_live == 0) return;
  if (!tree.cold_last_only) {
    for (uint32_t i = tree.cold_begin; i < tree.cold_end; i++) {
      if (!cold_.IsDead(i) && cold_.IsVisible(i)) visit(i);
    }
    return;
  }
  // Only the last record of each key can be current: a key set often is passed over whole.
  for (uint32_t first = tree.cold_begin; first < tree.cold_end;) {
    const uint32_t k = cold_.KeyIndex(first);
    const uint32_t end =
        PartitionPoint(first, tree.cold_end, [&](uint32_t i) { return cold_.KeyIndex(i) <= k; });
    if (!cold_.IsDead(end - 1) && cold_.IsVisible(end - 1)) visit(end - 1);
    first = end;
  }
}

void OpSet::PromoteColdAt(OpTree& tree, std::string_view key) const {
  const auto [first, end] = ColdKeyRange(tree, key);
  for (uint32_t i = first; i < end; i++) {
    if (!cold_.IsDead(i)) PromoteCold(tree, i);
  }
}

}  // namespace tavry::crdt::opset
