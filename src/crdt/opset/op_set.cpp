#include "crdt/opset/op_set.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <utility>

#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {

OpSet::OpSet() : arena_(std::make_unique<OpArena>()) {}
OpSet::~OpSet() = default;
OpSet::OpSet(OpSet&&) noexcept = default;
OpSet& OpSet::operator=(OpSet&&) noexcept = default;

namespace {

// A compact op's place in tree order (by key element, then id, each by counter, then actor),
// held by value so that sorting reads no record. Packed into 32 bytes: a long document sorts
// a million of them when first saved.
struct CompactKey {
  uint64_t elem_counter;
  uint64_t id_counter;
  uint32_t elem_actor;
  uint32_t id_actor;
  uint32_t index;

  friend bool operator<(const CompactKey& a, const CompactKey& b) {
    if (a.elem_counter != b.elem_counter) return a.elem_counter < b.elem_counter;
    if (a.elem_actor != b.elem_actor) return a.elem_actor < b.elem_actor;
    if (a.id_counter != b.id_counter) return a.id_counter < b.id_counter;
    if (a.id_actor != b.id_actor) return a.id_actor < b.id_actor;
    return a.index < b.index;
  }
};
static_assert(sizeof(CompactKey) == 32);

CompactKey KeyOf(const OpTree& tree, uint32_t index) {
  const CompactOp& c = tree.compact[index];
  OpId elem = c.KeyElem(), id = c.Id();
  return {elem.counter, id.counter, elem.actor_idx, id.actor_idx, index};
}

// Sorting a long history's keys costs most of its first save, so where they fit they are sorted
// by radix: in a long text each key with its index usually packs into 64 bits (PackedOrder);
// otherwise the element's counter and actor often do (ElementOrder). Either way only the element
// is sorted by radix, and the few keys of one element are then compared.
constexpr size_t kRadixFrom = 256;
constexpr int kDigitBits = 11;

// A stable radix sort of `values` on bits [from, to) of `number(value)`, in passes of at most
// kDigitBits.
template <typename T, typename Number>
void RadixSort(std::vector<T>& values, int from, int to, Number number) {
  const int passes = (to - from + kDigitBits - 1) / kDigitBits;
  if (passes == 0) return;
  const int digit_bits = (to - from + passes - 1) / passes;
  std::vector<T> moved(values.size());
  for (int shift = from; shift < to; shift += digit_bits) {
    std::array<size_t, size_t{1} << kDigitBits> start{};
    auto digit = [&](const T& v) {
      return (number(v) >> shift) & ((uint64_t{1} << digit_bits) - 1);
    };
    for (const T& v : values) start[digit(v)]++;
    size_t sum = 0;
    for (size_t& s : start) sum += std::exchange(s, sum);
    for (const T& v : values) moved[start[digit(v)]++] = v;
    values.swap(moved);
  }
}

// Sorts each run of values with the same `element`, in values sorted by element. Most runs come
// sorted (ids mostly rise through the store): only a run found out of order is sorted.
template <typename T, typename Element>
void SortRuns(std::vector<T>& values, Element element) {
  const size_t n = values.size();
  for (size_t i = 1; i < n; i++) {
    if (!(values[i] < values[i - 1])) continue;
    auto elem = element(values[i]);
    size_t from = i - 1, to = i + 1;
    while (from > 0 && element(values[from - 1]) == elem) from--;
    while (to < n && element(values[to]) == elem) to++;
    std::sort(values.begin() + static_cast<ptrdiff_t>(from),
              values.begin() + static_cast<ptrdiff_t>(to));
    i = to - 1;
  }
}

// Packs every field of each key into one number in key order, the index lowest, and sorts the
// numbers. False, with `order` untouched, when they don't fit.
bool PackedOrder(const std::vector<CompactKey>& keys, std::vector<uint32_t>& order) {
  uint64_t elem_counters = 0, id_counters = 0;
  uint32_t elem_actors = 0, id_actors = 0, indexes = 0;
  for (const CompactKey& k : keys) {
    elem_counters |= k.elem_counter;
    id_counters |= k.id_counter;
    elem_actors |= k.elem_actor;
    id_actors |= k.id_actor;
    indexes |= k.index;
  }
  const int ec = std::bit_width(elem_counters), ea = std::bit_width(elem_actors),
            ic = std::bit_width(id_counters), ia = std::bit_width(id_actors),
            ix = std::bit_width(indexes);
  if (ec + ea + ic + ia + ix > 64) return false;
  std::vector<uint64_t> packed;
  packed.reserve(keys.size());
  for (const CompactKey& k : keys) {
    uint64_t elem = k.elem_counter << ea | k.elem_actor;
    uint64_t id = k.id_counter << ia | k.id_actor;
    packed.push_back((elem << (ic + ia) | id) << ix | k.index);
  }
  const int elem_from = ix + ia + ic;
  RadixSort(packed, elem_from, elem_from + ea + ec, [](uint64_t v) { return v; });
  SortRuns(packed, [&](uint64_t v) { return v >> elem_from; });
  const uint64_t index_mask = (uint64_t{1} << ix) - 1;
  order.clear();
  order.reserve(packed.size());
  for (uint64_t v : packed) order.push_back(static_cast<uint32_t>(v & index_mask));
  return true;
}

// Sorts `keys` by radix on their element, packed into 64 bits. False, sorting nothing, when it
// doesn't fit.
bool ElementOrder(std::vector<CompactKey>& keys) {
  uint64_t counters = 0;
  uint32_t actors = 0;
  for (const CompactKey& k : keys) {
    counters |= k.elem_counter;
    actors |= k.elem_actor;
  }
  const int actor_bits = std::bit_width(actors);
  const int bits = std::bit_width(counters) + actor_bits;
  if (bits > 64) return false;
  auto elem = [&](const CompactKey& k) { return k.elem_counter << actor_bits | k.elem_actor; };
  RadixSort(keys, 0, bits, elem);
  SortRuns(keys, elem);
  return true;
}

// The store indexes of `keys`, which hold consecutive indexes in index order, in tree order.
std::vector<uint32_t> TreeOrderOf(const std::vector<CompactKey>& keys) {
  std::vector<uint32_t> order;
  if (keys.size() >= kRadixFrom && PackedOrder(keys, order)) return order;
  std::vector<CompactKey> sorted = keys;
  if (sorted.size() < kRadixFrom || !ElementOrder(sorted)) std::sort(sorted.begin(), sorted.end());
  order.reserve(sorted.size());
  for (const CompactKey& k : sorted) order.push_back(k.index);
  return order;
}

// Inserts the records `fresh` (store indexes, in tree order) into the tree-ordered `order`,
// which holds every record below them. `key_of` gives a fresh record's key. Each finds its place
// by binary search, reading about log2(n) records, so a save after a few edits costs those reads
// and one move of the order, not a read of every record; many new ones at once are merged in one
// pass over the order instead.
template <typename FreshKey>
void SpliceCompactOrder(const OpTree& tree, const std::vector<uint32_t>& fresh, FreshKey key_of,
                        std::vector<uint32_t>& order) {
  const size_t n = order.size(), k = fresh.size();
  auto precedes = [&](const CompactKey& key, uint32_t index) { return key < KeyOf(tree, index); };
  std::vector<uint32_t> at;  // the place of each fresh record among the old order
  at.reserve(k);
  if (k * static_cast<size_t>(std::bit_width(n)) < n) {
    auto from = order.begin();
    for (uint32_t index : fresh) {
      from = std::upper_bound(from, order.end(), key_of(index), precedes);
      at.push_back(static_cast<uint32_t>(from - order.begin()));
    }
  } else {
    uint32_t place = 0;
    for (uint32_t index : fresh) {
      const CompactKey& key = key_of(index);
      while (place < n && !precedes(key, order[place])) place++;
      at.push_back(place);
    }
  }
  // From the back, each stretch of the old order moves up by the fresh records placed before it.
  order.resize(n + k);
  size_t read = n, write = n + k;
  for (size_t j = k; j-- > 0;) {
    std::move_backward(order.begin() + at[j], order.begin() + read, order.begin() + write);
    write -= read - at[j];
    read = at[j];
    order[--write] = fresh[j];
  }
}

// Brings the tree's compact order up to date with its store (see OpTree::compact_order).
void OrderCompact(const OpTree& tree) {
  uint32_t from = tree.compact_ordered, size = tree.compact.Size();
  if (from == size) return;
  std::vector<CompactKey> fresh;
  fresh.reserve(size - from);
  for (uint32_t i = from; i < size; i++) fresh.push_back(KeyOf(tree, i));
  bool in_store_order = std::is_sorted(fresh.begin(), fresh.end());
  std::vector<uint32_t>& order = tree.compact_order;
  if (order.empty() && in_store_order && (from == 0 || KeyOf(tree, from - 1) < fresh.front())) {
    tree.compact_ordered = size;
    return;
  }
  std::vector<uint32_t> sorted;
  if (in_store_order) {
    sorted.resize(fresh.size());
    std::iota(sorted.begin(), sorted.end(), from);
  } else {
    sorted = TreeOrderOf(fresh);
  }
  tree.compact_ordered = size;
  if (from == 0) {
    order = std::move(sorted);
    return;
  }
  if (order.empty()) {
    order.resize(from);
    std::iota(order.begin(), order.end(), 0);
  }
  SpliceCompactOrder(
      tree, sorted, [&](uint32_t index) -> const CompactKey& { return fresh[index - from]; },
      order);
}

// How many compact records ahead of the one visited the sorted visit fetches.
constexpr uint32_t kVisitAhead = 16;

// Visits the object's ops in tree order, compact ones as stored.
void VisitTreeSorted(const OpTree& tree, absl::FunctionRef<void(const Op&)> visit,
                     absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact) {
  OrderCompact(tree);
  const std::vector<uint32_t>& order = tree.compact_order;
  uint32_t size = tree.compact.Size();
  auto index_at = [&](uint32_t at) { return order.empty() ? at : order[at]; };
  uint32_t at = 0;
  // Advances `at` past promoted records; false at the end.
  auto live = [&] {
    while (at < size && tree.compact[index_at(at)].IsPromoted()) at++;
    return at < size;
  };
  auto next_compact = [&] {
    // Tree order jumps about the store: fetching records ahead hides most of the cache misses.
    if (at + kVisitAhead < size) __builtin_prefetch(&tree.compact[index_at(at + kVisitAhead)]);
    visit_compact(tree.compact[index_at(at++)], tree.obj);
  };
  for (const Op* op : tree.ops) {
    TreeKey key = TreeKeyOf(*op);
    while (live()) {
      const CompactOp& c = tree.compact[index_at(at)];
      if (CompareTreeKeys(SeqKeyProbe(c.KeyElem(), c.Id()), key) >= 0) break;
      next_compact();
    }
    visit(*op);
  }
  while (live()) next_compact();
}

}  // namespace

size_t OpSet::Len() const {
  size_t n = 0;
  for (const auto& [obj, tree] : trees_) n += tree->ops.size() + tree->compact_live;
  return n;
}

OpTree* OpSet::FindTree(ObjId obj) const {
  if (last_tree_.tree != nullptr && last_tree_.tree->obj == obj) return last_tree_.tree;
  auto it = trees_.find(obj);
  if (it == trees_.end()) return nullptr;
  return last_tree_.tree = it->second.get();
}

OpTree& OpSet::TreeFor(ObjId obj) {
  if (OpTree* tree = FindTree(obj)) return *tree;
  auto& slot = trees_[obj];
  slot = std::make_unique<OpTree>(obj, static_cast<uint32_t>(tree_list_.size()));
  tree_list_.push_back(slot.get());
  return *(last_tree_.tree = slot.get());
}

const Op* OpSet::FindOp(OpId id) const {
  auto it = op_index_.find(id);
  if (it != op_index_.end()) return it->second;
  std::optional<CompactPlace> place = FindCompact(id);
  return place ? Promote(*place->tree, place->index) : nullptr;
}

std::optional<Op> OpSet::CopyOp(OpId id) const {
  std::optional<Op> out;
  VisitOp(
      id, [&](const Op& op) { out = op; },
      [&](const CompactOp& op, ObjId obj) { out = ToOp(op, obj); });
  return out;
}

bool OpSet::VisitOp(OpId id, absl::FunctionRef<void(const Op&)> visit,
                    absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact) const {
  auto it = op_index_.find(id);
  if (it != op_index_.end()) {
    visit(*it->second);
    return true;
  }
  std::optional<CompactPlace> place = FindCompact(id);
  if (!place) return false;
  visit_compact(place->tree->compact[place->index], place->tree->obj);
  return true;
}

std::optional<OpSet::CompactPlace> OpSet::FindCompact(OpId id) const {
  if (!CompactOp::Holds(id)) return std::nullopt;
  uint64_t key = RunKey(id.actor_idx, id.counter);
  auto it = compact_runs_.upper_bound(key);
  if (it == compact_runs_.begin()) return std::nullopt;
  --it;
  const auto& [start, run] = *it;
  if (start >> 32 != id.actor_idx || key - start >= run.count) return std::nullopt;
  uint32_t index = run.IndexAt(key - start);
  OpTree* tree = tree_list_[run.tree];
  if (tree->compact[index].IsPromoted()) return std::nullopt;
  return CompactPlace{tree, index};
}

void OpSet::AddCompact(OpTree& tree, const Op& op, bool newest, PendingCompacts* pending) {
  uint32_t index = tree.compact.Add(ToCompact(op));
  tree.compact_live++;
  if (pending == nullptr) {
    AddToRuns(tree, op.id, index);
  } else {
    AddToPending(*pending, tree, op.id, index);
  }
  if (op.key.IsSeq()) {
    SeqOpInserted(
        tree, SeqOpInfo{op.id, op.key.elem_id, op.insert, op.IsVisible(), OpRef::Compact(index)},
        /*replaced=*/false, newest);
  }
}

void OpSet::AddToRuns(OpTree& tree, OpId id, uint32_t index) {
  uint64_t start = RunKey(id.actor_idx, id.counter);
  auto next = compact_runs_.upper_bound(start);
  if (next != compact_runs_.begin()) {
    auto& [prev_start, prev] = *std::prev(next);
    if (prev_start >> 32 == id.actor_idx && prev.tree == tree.list_place &&
        prev_start + prev.count == start &&
        int64_t{prev.first_index} + int64_t{prev.count} * prev.step == index) {
      prev.count++;
      return;
    }
  }
  compact_runs_.emplace_hint(next, start, CompactRun{tree.list_place, index, 1});
}

Op* OpSet::Promote(OpTree& tree, uint32_t index) const {
  CompactOp& c = tree.compact[index];
  Op* stored = arena_->Add(ToOp(c, tree.obj));
  c.SetPromoted();
  tree.compact_live--;
  tree.ops.insert(stored);
  op_index_[stored->id] = stored;
  if (tree.seq != nullptr && c.IsInsert() &&
      tree.seq->WinnerOf(stored->id) == OpRef::Compact(index)) {
    tree.seq->SetWinner(stored->id, OpRef::Full(stored), c.Text());
  }
  return stored;
}

const Op* OpSet::Resolve(OpTree& tree, OpRef ref) const {
  if (!ref) return nullptr;
  if (!ref.IsCompact()) return ref.full();
  const CompactOp& c = tree.compact[ref.index()];
  if (!c.IsPromoted()) return Promote(tree, ref.index());
  auto it = op_index_.find(c.Id());
  return it == op_index_.end() ? nullptr : it->second;
}

void OpSet::InsertOp(const Op& op) { Insert(op, nullptr); }

void OpSet::Insert(const Op& op, PendingCompacts* pending) {
  bool newest = op.id.counter > max_op_;
  // An op with the id of a compact one replaces it or sits beside it: both must be full ops.
  if (!newest && pending == nullptr) {
    if (std::optional<CompactPlace> old = FindCompact(op.id)) Promote(*old->tree, old->index);
  }
  max_op_ = std::max(max_op_, op.id.counter);
  if (IsMake(op.action)) obj_info_[op.id] = ObjInfo{op.obj, op.MadeType()};
  OpTree& tree = TreeFor(op.obj);
  if (IsCompactable(op) && tree.compact.Size() < kMaxCompact &&
      (newest || pending != nullptr || !op_index_.contains(op.id))) {
    AddCompact(tree, op, newest, pending);
  } else {
    AddFull(tree, op, newest);
  }
}

void OpSet::AddFull(OpTree& tree, const Op& op, bool newest) {
  TreeKey key = TreeKeyOf(op);
  auto at = tree.ops.lower_bound(key);
  bool replaced = at != tree.ops.end() && CompareTreeKeys(TreeKeyOf(**at), key) == 0;
  Op* stored;
  bool was_visible = false;
  if (replaced) {
    stored = *at;
    was_visible = stored->IsVisible();
    *stored = op;
  } else {
    stored = arena_->Add(op);
    tree.ops.insert(at, stored);
  }
  if (stored->key.IsMap() && stored->IsVisible() != was_visible) {
    if (was_visible) {
      tree.MarkNotVisible(stored);
    } else {
      tree.MarkVisible(stored);
    }
  }
  op_index_[op.id] = stored;
  if (stored->key.IsSeq()) {
    SeqOpInserted(tree,
                  SeqOpInfo{stored->id, stored->key.elem_id, stored->insert,
                            stored->IsVisible() && stored->CanHoldElement(), OpRef::Full(stored)},
                  replaced, newest);
  }
}

void OpSet::RebuildFromOps(std::vector<Op> ops) {
  trees_.clear();
  tree_list_.clear();
  last_tree_.tree = nullptr;
  obj_info_.clear();
  op_index_.clear();
  compact_runs_.clear();
  arena_ = std::make_unique<OpArena>();
  for (const Op& op : ops) InsertOp(op);
}

void OpSet::SortAndReindex() {
  op_index_.clear();
  obj_info_.clear();
  for (auto& [obj, tree] : trees_) {
    tree->seq.reset();
    tree->seq_irregular = false;
    for (Op* op : tree->ops) {
      op_index_[op->id] = op;
      if (IsMake(op->action)) obj_info_[op->id] = ObjInfo{obj, op->MadeType()};
    }
  }
}

void OpSet::UpdateSucc(OpId target, OpId succ) {
  if (auto it = op_index_.find(target); it != op_index_.end()) {
    Op* op = it->second;
    OpTree* tree = FindTree(op->obj);
    if (tree == nullptr) return;
    bool was_visible = op->IsVisible();
    op->succ.push_back(succ);
    if (!was_visible) return;
    if (op->key.IsMap()) {
      tree->MarkNotVisible(op);
    } else {
      SeqSuccAdded(*tree, OpRef::Full(op), op->insert ? op->id : op->key.elem_id);
    }
    return;
  }
  std::optional<CompactPlace> place = FindCompact(target);
  if (!place) return;
  CompactOp& c = place->tree->compact[place->index];
  if (c.HasSucc() || !CompactOp::Holds(succ)) {
    // A second successor (the op was hidden already), or one the record cannot hold: only a
    // full op holds it.
    Promote(*place->tree, place->index)->succ.push_back(succ);
    return;
  }
  bool was_visible = c.IsVisible();
  c.SetSucc(succ);
  if (was_visible) SeqSuccAdded(*place->tree, OpRef::Compact(place->index), c.Id());
}

OpSet OpSet::Clone() const {
  OpSet copy;
  copy.actors_ = actors_;
  for (const Op& op : AllOpsSorted()) copy.InsertOp(op);
  copy.max_op_ = max_op_;
  copy.obj_info_ = obj_info_;
  return copy;
}

void OpSet::ForEachOpSorted(absl::FunctionRef<void(const Op&)> visit) const {
  // Compact ones are converted one at a time into one reused Op.
  Op scratch;
  ForEachOpSorted(visit, [&](const CompactOp& c, ObjId obj) {
    AssignOp(c, obj, scratch);
    visit(scratch);
  });
}

void OpSet::ForEachOpSorted(absl::FunctionRef<void(const Op&)> visit,
                            absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact) const {
  std::vector<const OpTree*> trees;
  trees.reserve(trees_.size());
  for (const auto& [obj, tree] : trees_) trees.push_back(tree.get());
  std::sort(trees.begin(), trees.end(),
            [](const OpTree* a, const OpTree* b) { return ObjIdCompare(a->obj, b->obj) < 0; });
  for (const OpTree* tree : trees) VisitTreeSorted(*tree, visit, visit_compact);
}

std::vector<Op> OpSet::AllOpsSorted() const {
  std::vector<Op> out;
  out.reserve(Len());
  ForEachOpSorted([&](const Op& op) { out.push_back(op); });
  return out;
}

std::vector<const Op*> OpSet::OpsForObj(ObjId obj) const {
  std::vector<const Op*> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (uint32_t i = 0; i < tree->compact.Size(); i++) {
    if (!tree->compact[i].IsPromoted()) Promote(*tree, i);
  }
  out.assign(tree->ops.begin(), tree->ops.end());
  return out;
}

base::Result<ParentInfo> OpSet::GetParentInfo(ObjId obj) const {
  if (obj.IsRoot()) return base::Error::New("root has no parent");
  auto info = obj_info_.find(obj.op_id);
  if (info == obj_info_.end())
    return base::Error::New(fmt::format("object {} not found", obj.String()));
  ParentInfo out{.parent = info->second.parent};
  const Op* make = FindOp(obj.op_id);
  if (make == nullptr) return out;
  out.prop = make->key.IsMap() ? types::MapProp(make->key.map_key) : types::SeqProp(0);
  return out;
}

base::Result<ObjType> OpSet::GetObjType(ObjId obj) const {
  if (obj.IsRoot()) return ObjType::kMap;
  auto info = obj_info_.find(obj.op_id);
  if (info == obj_info_.end())
    return base::Error::New(fmt::format("object {} not found", obj.String()));
  return info->second.obj_type;
}

namespace {

// The total of the counter that `winner`, a visible Increment, applies to. Walking back through
// increments finds the value (or values) the counter started from; walking forward from there
// through successors that are increments finds every increment applied to it, from any writer.
// Increments of an earlier counter at the key, deleted or overwritten since, are not reached.
// Sums wrap around as two's-complement integers do.
int64_t CounterTotal(const OpTree& tree, const Op& winner) {
  auto same_key = [&](OpId id) {
    return tree.Find(TreeKey{winner.key.kind, winner.key.map_key, winner.key.elem_id, id});
  };
  absl::flat_hash_set<OpId> seen{winner.id};
  std::vector<const Op*> stack{&winner};
  std::vector<const Op*> bases;
  while (!stack.empty()) {
    const Op* op = stack.back();
    stack.pop_back();
    bool reached_earlier = false;
    if (op->action == Action::kIncrement) {
      for (OpId pred : op->pred) {
        const Op* earlier = same_key(pred);
        if (earlier == nullptr) continue;
        reached_earlier = true;
        if (seen.insert(pred).second) stack.push_back(earlier);
      }
    }
    if (!reached_earlier) bases.push_back(op);
  }
  uint64_t total = 0;
  seen.clear();
  stack = bases;
  for (const Op* base : bases) seen.insert(base->id);
  while (!stack.empty()) {
    const Op* op = stack.back();
    stack.pop_back();
    if (op->action == Action::kIncrement || op->value.typ == types::ScalarType::kCounter) {
      total += static_cast<uint64_t>(op->value.int_val);
    }
    for (OpId succ : op->succ) {
      const Op* later = same_key(succ);
      if (later == nullptr || later->action != Action::kIncrement) continue;
      if (seen.insert(succ).second) stack.push_back(later);
    }
  }
  return static_cast<int64_t>(total);
}

}  // namespace

std::optional<OpValue> OpSet::Get(ObjId obj, const types::Prop& prop) const {
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr || !prop.IsMapKey()) return std::nullopt;
  auto it = tree->visible_by_key.find(prop.map_key);
  if (it == tree->visible_by_key.end()) return std::nullopt;
  const Op* winner = *std::max_element(it->second.begin(), it->second.end(),
                                       [](const Op* a, const Op* b) { return a->id < b->id; });
  if (winner->action != Action::kIncrement) return OpValue{winner->ToValue(), winner->id};
  types::ScalarValue total{.typ = types::ScalarType::kCounter,
                           .int_val = CounterTotal(*tree, *winner)};
  return OpValue{Value::Scalar(std::move(total)), winner->id};
}

std::vector<OpValue> OpSet::GetAll(ObjId obj, const types::Prop& prop) const {
  std::vector<OpValue> out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr || !prop.IsMapKey()) return out;
  auto it = tree->visible_by_key.find(prop.map_key);
  if (it == tree->visible_by_key.end()) return out;
  for (const Op* op : it->second) out.push_back(OpValue{op->ToValue(), op->id});
  std::sort(out.begin(), out.end(), [](const OpValue& a, const OpValue& b) { return a.id < b.id; });
  return out;
}

std::vector<std::string> OpSet::Keys(ObjId obj) const {
  std::vector<std::string> out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  out.reserve(tree->visible_by_key.size());
  for (const auto& [key, ops] : tree->visible_by_key) out.push_back(key);
  return out;
}

}  // namespace tavry::crdt::opset
