// The op set's cold records: plain map ops kept in each tree's ColdStore, and made full ops when
// a read needs them as such.
#include <algorithm>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

size_t OpSet::ColdLen() const {
  size_t n = 0;
  for (const auto& [base, place] : cold_trees_) n += tree_list_[place]->cold_live;
  return n;
}

OpId OpSet::VisibleIdOf(const OpTree& tree, OpRef ref) {
  return ref.IsCompact() ? tree.Cold().Id(ref.index()) : ref.full()->id;
}

Value OpSet::VisibleValueOf(const OpTree& tree, OpRef ref) {
  return ref.IsCompact() ? tree.Cold().ToValue(ref.index()) : ref.full()->ToValue();
}

bool OpSet::AddCold(OpTree& tree, const Op& op) {
  if (!ColdStore::Holds(op)) return false;
  // A loaded object's ops come together: its records are gathered in one reused store and
  // copied out at their size once the next object's come.
  if (staged_tree_ != &tree) {
    FlushStagedCold();
    if (tree.ColdSize() == 0) staged_tree_ = &tree;
  }
  ColdStore* store = staged_tree_ == &tree ? &staged_cold_ : tree.cold.get();
  // An op out of tree order stays full.
  if (store->Size() == IdTable::kNone || !store->Append(op, /*after_last=*/true)) return false;
  tree.cold_live++;
  return true;
}

void OpSet::FlushStagedCold() {
  if (staged_tree_ != nullptr && staged_cold_.Size() > 0) {
    staged_tree_->cold = std::make_unique<ColdStore>(staged_cold_);
  }
  staged_tree_ = nullptr;
  staged_cold_.Clear();
}

bool OpSet::IndexCold() {
  cold_ids_.Clear();
  cold_trees_.clear();
  bool distinct = true;
  uint64_t base = 0;
  for (OpTree* tree : tree_list_) {
    const ColdStore& cold = tree->Cold();
    if (cold.Size() == 0) continue;
    // Numbers past the index's reach leave the records unnamed, so found as no op: four
    // billion of them are never loaded.
    if (base + cold.Size() >= IdTable::kNone) break;
    tree->cold_base = static_cast<uint32_t>(base);
    tree->cold_span = ColdSpan(base, cold.Size());
    cold_trees_.emplace_back(tree->cold_base, tree->list_place);
    for (uint32_t i = 0; i < cold.Size(); i++) {
      if (cold.IsDead(i)) continue;
      distinct = distinct && cold_ids_.Get(cold.Id(i)) == IdTable::kNone;
      cold_ids_.Set(cold.Id(i), tree->cold_base + i);
    }
    base += tree->cold_span;
  }
  next_cold_base_ = static_cast<uint32_t>(base);
  return distinct;
}

void OpSet::MarkColdLastOnly() {
  for (const auto& [base, place] : cold_trees_) MarkColdLastOnly(*tree_list_[place]);
}

uint32_t OpSet::ColdSpan(uint64_t base, uint32_t records) {
  // Room to grow to twice its size before the tree is numbered anew: cooling adds to a tree a
  // fair share of what it holds at a time, and the numbers are plenty.
  const uint64_t span = uint64_t{records} * 2 + 16;
  return static_cast<uint32_t>(
      std::min(span, std::max<uint64_t>(IdTable::kNone - 1 - base, records)));
}

void OpSet::MarkColdLastOnly(OpTree& tree, uint32_t from) const {
  const ColdStore& cold = tree.Cold();
  if (!tree.cold_last_only) from = 0;
  tree.cold_last_only = true;
  for (uint32_t i = from > 0 ? from - 1 : 0; i + 1 < cold.Size() && tree.cold_last_only; i++) {
    tree.cold_last_only = !cold.IsVisible(i) || cold.KeyIndex(i + 1) != cold.KeyIndex(i);
  }
}

std::optional<OpSet::ColdPlace> OpSet::FindCold(OpId id) const {
  if (cold_trees_.empty()) return std::nullopt;
  const uint32_t number = cold_ids_.Get(id);
  if (number == IdTable::kNone) return std::nullopt;
  // The last tree whose records are numbered from at or before the number.
  auto after = std::upper_bound(cold_trees_.begin(), cold_trees_.end(), number,
                                [](uint32_t n, const auto& tree) { return n < tree.first; });
  if (after == cold_trees_.begin()) return std::nullopt;
  OpTree* tree = tree_list_[std::prev(after)->second];
  const uint32_t index = number - tree->cold_base;
  if (index >= tree->ColdSize() || tree->cold->IsDead(index)) return std::nullopt;
  return ColdPlace{tree, index};
}

Op* OpSet::PromoteCold(OpTree& tree, uint32_t index) const {
  uint32_t slot = arena_->Add(tree.cold->ToOp(index, tree.obj));
  Op* stored = arena_->At(slot);
  tree.cold->SetDead(index);
  tree.cold_live--;
  tree.ops.insert(stored);
  full_ids_.Set(stored->id, slot);
  if (stored->IsVisible()) tree.MarkVisible(stored);
  MarkWarm(tree);
  return stored;
}

void OpSet::PromoteColdOf(OpTree& tree) const {
  for (uint32_t i = 0; i < tree.ColdSize() && tree.cold_live > 0; i++) {
    if (!tree.cold->IsDead(i)) PromoteCold(tree, i);
  }
}

std::pair<uint32_t, uint32_t> OpSet::ColdKeyRange(const OpTree& tree, std::string_view key) const {
  const ColdStore& cold = tree.Cold();
  const uint32_t end = cold.Size();
  if (tree.cold_live == 0) return {end, end};
  // The records, dead ones too, lie in tree order: the key's first is found by its string, the
  // rest by its number.
  const uint32_t first = cold.FindKey(key);
  if (first == end || cold.Key(first) != key) return {end, end};
  const uint32_t k = cold.KeyIndex(first);
  return {first, PartitionPoint(first, end, [&](uint32_t i) { return cold.KeyIndex(i) == k; })};
}

void OpSet::ForEachColdCurrent(const OpTree& tree, absl::FunctionRef<void(uint32_t)> visit) const {
  if (tree.cold_live == 0) return;
  const ColdStore& cold = tree.Cold();
  if (!tree.cold_last_only) {
    for (uint32_t i = 0; i < cold.Size(); i++) {
      if (!cold.IsDead(i) && cold.IsVisible(i)) visit(i);
    }
    return;
  }
  // Only the last record of each key can be current: a key set often is passed over whole.
  for (uint32_t first = 0; first < cold.Size();) {
    const uint32_t k = cold.KeyIndex(first);
    const uint32_t end =
        PartitionPoint(first, cold.Size(), [&](uint32_t i) { return cold.KeyIndex(i) == k; });
    if (!cold.IsDead(end - 1) && cold.IsVisible(end - 1)) visit(end - 1);
    first = end;
  }
}

void OpSet::PromoteColdAt(OpTree& tree, std::string_view key) const {
  const auto [first, end] = ColdKeyRange(tree, key);
  for (uint32_t i = first; i < end; i++) {
    if (!tree.cold->IsDead(i)) PromoteCold(tree, i);
  }
}

}  // namespace tavry::crdt::opset
