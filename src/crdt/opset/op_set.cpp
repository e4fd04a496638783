/*
 * Keeps a document's ops in one tree per object and answers lookups by id, by key and in saved
 * order. An op lies in one of three forms: a full Op in the arena, a compact record of a sequence
 * op, or a cold record of a map op. Insert chooses the form, and lookups by id try full, compact,
 * then cold. Callers that need a pointer to an Op cause a promotion to the full form, even through
 * const methods. The id indexes, the object table and the visible lists must change together with
 * the trees.
 */
#include "crdt/opset/op_set.h"

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>

#include "crdt/opset/op_tree.h"
#include "crdt/opset/tree_order.h"

namespace tavry::crdt::opset {

OpSet::OpSet() : arena_(std::make_unique<OpArena>()) {}
// The destructor and moves are defined here because op_tree.h completes the types that the owning
// pointers delete.
OpSet::~OpSet() = default;
OpSet::OpSet(OpSet&&) noexcept = default;
OpSet& OpSet::operator=(OpSet&&) noexcept = default;

// Promote lowers the compact live count as it adds the full op, so a promoted op counts once
// although its record stays in the store.
size_t OpSet::Len() const {
  size_t n = 0;
  for (const auto& [obj, tree] : trees_) {
    n += tree->ops.size() + tree->CompactLive() + tree->cold_live;
  }
  return n;
}

// Remembers the last tree found, so runs of calls on one object skip the map lookup. This const
// method therefore writes shared state. A miss leaves the remembered tree as it was.
OpTree* OpSet::FindTree(ObjId obj) const {
  if (last_tree_.tree != nullptr && last_tree_.tree->obj == obj) return last_tree_.tree;
  auto it = trees_.find(obj);
  if (it == trees_.end()) return nullptr;
  return last_tree_.tree = it->second.get();
}

// A tree's place in tree_list_ is fixed when it is made, and the compact runs name trees by that
// place. Entries must therefore not be removed or reordered.
OpTree& OpSet::TreeFor(ObjId obj) {
  if (OpTree* tree = FindTree(obj)) return *tree;
  auto& slot = trees_[obj];
  slot = std::make_unique<OpTree>(obj, static_cast<uint32_t>(tree_list_.size()));
  tree_list_.push_back(slot.get());
  return *(last_tree_.tree = slot.get());
}

Op* OpSet::FullOp(OpId id) const {
  uint32_t slot = full_ids_.Get(id);
  return slot == IdTable::kNone ? nullptr : arena_->At(slot);
}

// Free slots are skipped because they hold no op of the document. If two slots hold the same id,
// the higher one ends up in the index.
void OpSet::IndexArena() {
  full_ids_.Clear();
  for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
    if (!arena_->IsFree(slot)) full_ids_.Set(arena_->At(slot)->id, slot);
  }
}

// Finding a compact or cold op this way turns it into a full one and so costs memory. CopyOp and
// VisitOp read an op without changing its form.
const Op* OpSet::FindOp(OpId id) const {
  if (const Op* op = FullOp(id)) return op;
  if (std::optional<CompactPlace> place = FindCompact(id)) {
    return Promote(*place->tree, place->index);
  }
  std::optional<ColdPlace> cold = FindCold(id);
  return cold ? PromoteCold(*cold->tree, cold->index) : nullptr;
}

std::optional<Op> OpSet::CopyOp(OpId id) const {
  std::optional<Op> out;
  VisitOp(
      id, [&](const Op& op) { out = op; },
      [&](const CompactOp& op, ObjId obj) { out = ToOp(op, obj); });
  return out;
}

// A cold record is turned into a temporary Op for the call, so `visit` must not keep the reference
// it is given. The result is false when no form holds the id.
bool OpSet::VisitOp(OpId id, absl::FunctionRef<void(const Op&)> visit,
                    absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact) const {
  if (const Op* op = FullOp(id)) {
    visit(*op);
    return true;
  }
  if (std::optional<CompactPlace> place = FindCompact(id)) {
    visit_compact(place->tree->compacts->store[place->index], place->tree->obj);
    return true;
  }
  std::optional<ColdPlace> cold = FindCold(id);
  if (!cold) return false;
  visit(cold->tree->cold->ToOp(cold->index, cold->tree->obj));
  return true;
}

// Runs are keyed by actor in the high 32 bits, then by counter. The last run starting at or before
// the key is the only one that can hold it. For a run of 5 from counter 10, counter 12 is at
// offset 2 and found, while 15 is at offset 5 and not.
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
  // A promoted record stays in the store, but its full op now answers for the id.
  if (tree->compacts->store.IsPromoted(index)) return std::nullopt;
  return CompactPlace{tree, index};
}

void OpSet::AddCompact(OpTree& tree, CompactOps& compacts, const Op& op, bool newest,
                       bool loading) {
  uint32_t index = compacts.store.Add(ToCompact(op));
  compacts.live++;
  // A load adds no runs here, so FindCompact does not see these records until the runs have been
  // built.
  if (!loading) AddToRuns(tree, op.id, index);
  if (op.key.IsSeq()) {
    SeqOpInserted(
        tree, SeqOpInfo{op.id, op.key.ElemId(), op.insert, op.IsVisible(), OpRef::Compact(index)},
        /*replaced=*/false, newest);
  }
}

// Extends the run just before this id when actor, tree, counter and store index all continue it;
// otherwise starts a run of one. A run from counter 10 with 3 records, first index 4 and step 1
// takes counter 13 only at index 7.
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

// Turns one compact record into a full op. The record is marked, not removed, so the indexes of
// the others stay true. It must not be promoted already, or the live count would drop twice.
Op* OpSet::Promote(OpTree& tree, uint32_t index) const {
  CompactOps& compacts = *tree.compacts;
  CompactOp c = compacts.store[index];
  uint32_t slot = arena_->Add(ToOp(c, tree.obj));
  Op* stored = arena_->At(slot);
  compacts.store.SetPromoted(index);
  compacts.live--;
  tree.ops.insert(stored);
  full_ids_.Set(stored->id, slot);
  // An inserting op may be the winner of the element it made. The sequence index then has to name
  // the full op in place of the record, with the same text.
  if (tree.seq != nullptr && c.IsInsert() &&
      tree.seq->WinnerOf(stored->id) == OpRef::Compact(index)) {
    tree.seq->SetWinner(stored->id, OpRef::Full(stored), c.Text());
  }
  return stored;
}

const Op* OpSet::Resolve(OpTree& tree, OpRef ref) const {
  if (!ref) return nullptr;
  if (!ref.IsCompact()) return ref.full();
  const CompactOp& c = tree.compacts->store[ref.index()];
  // A reference taken before a promotion may still name the record. Its id then leads to the full
  // op, so no second copy is made.
  if (!c.IsPromoted()) return Promote(tree, ref.index());
  return FullOp(c.Id());
}

void OpSet::InsertOp(const Op& op) { Insert(op, false); }

void OpSet::Insert(const Op& op, bool loading) {
  // Taken before max_op_ is raised. A counter above every earlier one cannot repeat a held id,
  // which lets the lookups below be skipped. With max_op_ at 10, counter 11 is newest, but another
  // actor's 10 is not.
  bool newest = op.id.counter > max_op_;
  // An op with the id of a compact one replaces it or sits beside it: both must be full ops.
  if (!newest && !loading) {
    if (std::optional<CompactPlace> old = FindCompact(op.id)) Promote(*old->tree, old->index);
    if (std::optional<ColdPlace> old = FindCold(op.id)) PromoteCold(*old->tree, old->index);
  }
  max_op_ = std::max(max_op_, op.id.counter);
  // Recorded before the form is chosen, so it also covers ops that return early as cold records.
  if (IsMake(op.action)) obj_info_[op.id] = ObjInfo{op.obj, op.MadeType()};
  OpTree& tree = TreeFor(op.obj);
  if (loading && AddCold(tree, op)) return;
  // Only a sequence op is compactable: a map never makes its compact ops.
  if (IsCompactable(op) && tree.Compacts().store.Size() < kMaxCompact &&
      (newest || loading || full_ids_.Get(op.id) == IdTable::kNone)) {
    AddCompact(tree, *tree.compacts, op, newest, loading);
  } else {
    AddFull(tree, op, newest);
  }
}

// An op with the same key and id is overwritten in its own slot, so pointers to it and its place
// in the tree stay good. Otherwise a new slot is filled and inserted at the position already
// found.
void OpSet::AddFull(OpTree& tree, const Op& op, bool newest) {
  TreeKey key = TreeKeyOf(op);
  auto at = tree.ops.lower_bound(key);
  bool replaced = at != tree.ops.end() && CompareTreeKeys(TreeKeyOf(**at), key) == 0;
  Op* stored;
  uint32_t slot;
  bool was_visible = false;
  if (replaced) {
    stored = *at;
    slot = arena_->SlotOf(stored);
    was_visible = stored->IsVisible();
    *stored = op;
  } else {
    slot = arena_->Add(op);
    stored = arena_->At(slot);
    tree.ops.insert(at, stored);
  }
  if (stored->key.IsMap()) {
    // The visible lists change only when visibility does. Replacing a visible Set with one that
    // has a successor removes it; a new op that is already superseded counts as hidden before and
    // after, and is never added.
    if (stored->IsVisible() != was_visible) {
      if (was_visible) {
        tree.MarkNotVisible(stored);
      } else {
        tree.MarkVisible(stored);
      }
    }
    MarkWarm(tree);
  }
  full_ids_.Set(op.id, slot);
  // A mark keyed at an element is reported as not visible here, so it cannot take the place of the
  // character it is anchored at.
  if (stored->key.IsSeq()) {
    SeqOpInserted(tree,
                  SeqOpInfo{stored->id, stored->key.ElemId(), stored->insert,
                            stored->IsVisible() && stored->CanHoldElement(), OpRef::Full(stored)},
                  replaced, newest);
  }
}

// Rebuilds the id and object tables from the stored ops and drops each tree's sequence index.
// IndexArena must come first in any use of FullOp, as the old slots may no longer match.
void OpSet::SortAndReindex() {
  IndexArena();
  IndexCold();
  obj_info_.clear();
  for (auto& [obj, tree] : trees_) {
    tree->seq.reset();
    tree->seq_irregular = false;
    for (Op* op : tree->ops) {
      if (IsMake(op->action)) obj_info_[op->id] = ObjInfo{obj, op->MadeType()};
    }
    const ColdStore& cold = tree->Cold();
    for (uint32_t i = 0; i < cold.Size(); i++) {
      const Action action = cold.ActionAt(i);
      if (!cold.IsDead(i) && IsMake(action)) {
        obj_info_[cold.Id(i)] = ObjInfo{obj, MadeTypeOf(action)};
      }
    }
  }
}

// Records that `succ` supersedes `target`, in whatever form the target lies. A target that is not
// held is ignored.
void OpSet::UpdateSucc(OpId target, OpId succ) {
  Op* op = FullOp(target);
  std::optional<CompactPlace> place;
  if (op == nullptr) place = FindCompact(target);
  if (op == nullptr && !place) {
    // A record holds one successor, which hides it whether it was current or not; a full op
    // keeps the list of any more.
    std::optional<ColdPlace> cold = FindCold(target);
    // SetSucc returns false when the record cannot take this successor. Only then is the op
    // promoted, to go on as a full op below.
    if (!cold || cold->tree->cold->SetSucc(cold->index, succ)) return;
    op = PromoteCold(*cold->tree, cold->index);
  }
  if (op != nullptr) {
    OpTree* tree = FindTree(op->obj);
    if (tree == nullptr) return;
    // Read before the push, which hides the op. If it was hidden already, the visible lists and
    // the sequence index need no change.
    bool was_visible = op->IsVisible();
    op->succ.push_back(succ);
    if (!was_visible) return;
    if (op->key.IsMap()) {
      tree->MarkNotVisible(op);
    } else {
      // An inserting op makes the element that bears its own id; any other op acts on the element
      // in its key.
      SeqSuccAdded(*tree, OpRef::Full(op), op->insert ? op->id : op->key.ElemId());
    }
    return;
  }
  CompactStore& store = place->tree->compacts->store;
  if (store.HasSucc(place->index) || !CompactOp::Holds(succ)) {
    // A second successor (the op was hidden already), or one the record cannot hold: only a
    // full op holds it.
    Promote(*place->tree, place->index)->succ.push_back(succ);
    return;
  }
  // Must be read before SetSucc, after which the record is no longer visible.
  bool was_visible = store.IsVisible(place->index);
  store.SetSucc(place->index, succ);
  // The record's id is the one it was found by.
  if (was_visible) SeqSuccAdded(*place->tree, OpRef::Compact(place->index), target);
}

// Copies the trees and their stores but not the sequence indexes or the remembered last tree,
// which would point into this set.
OpSet OpSet::Clone() const {
  OpSet copy;
  copy.actors_ = actors_;
  copy.max_op_ = max_op_;
  copy.obj_info_ = obj_info_;
  // Trees keep their places, so the compact runs, which name trees by place, hold as they are.
  copy.compact_runs_ = compact_runs_;
  // Each full op's copy takes the same slot, so the id index copies as it stands.
  for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
    if (arena_->IsFree(slot)) {
      // A placeholder keeps the numbering in step: with slot 1 of three free, the op in slot 2
      // must still land in slot 2.
      copy.arena_->Add(Op{});
      continue;
    }
    const Op& op = *arena_->At(slot);
    copy.arena_->Add(op);
    // Where two slots hold one id, only the slot that the source index names is entered.
    if (full_ids_.Get(op.id) == slot) copy.full_ids_.Set(op.id, slot);
  }
  // Freed only after all the adds, since an add could otherwise reuse a freed slot and shift the
  // numbering.
  for (uint32_t slot = 0; slot < arena_->Size(); slot++) {
    if (arena_->IsFree(slot)) copy.arena_->Free(slot);
  }
  copy.arena_->ReleaseFreeChunks();
  auto copied = [&](const Op* op) { return copy.arena_->At(arena_->SlotOf(op)); };
  for (const OpTree* tree : tree_list_) {
    auto made = std::make_unique<OpTree>(tree->obj, tree->list_place);
    OpTree& to = *made;
    for (const Op* op : tree->ops) to.ops.insert(to.ops.end(), copied(op));
    if (tree->compacts) to.compacts = std::make_unique<CompactOps>(tree->compacts->Copy());
    if (tree->cold) to.cold = std::make_unique<ColdStore>(*tree->cold);
    to.cold_live = tree->cold_live;
    to.cold_last_only = tree->cold_last_only;
    // The source lists point at ops in the source arena, so they are rebuilt with the copies in
    // the same slots.
    for (const VisibleOps& ops : tree->visible_by_key) {
      for (Op* op : ops) to.MarkVisible(copied(op));
    }
    // The raw pointer is taken before the tree is moved into trees_. Going through tree_list_ in
    // order keeps every tree at its list_place.
    copy.tree_list_.push_back(made.get());
    copy.trees_.emplace(tree->obj, std::move(made));
  }
  copy.IndexCold();
  return copy;
}

// The visitor must copy an op it wants to keep, as the next converted op overwrites the same
// object.
void OpSet::ForEachOpSorted(absl::FunctionRef<void(const Op&)> visit) const {
  // Compact and cold ones are converted one at a time into one reused Op.
  Op scratch;
  auto visit_compact = [&](const CompactOp& c, ObjId obj) {
    AssignOp(c, obj, scratch);
    visit(scratch);
  };
  ForEachOpSorted(visit, visit_compact, visit);
}

void OpSet::ForEachOpSorted(absl::FunctionRef<void(const Op&)> visit,
                            absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact,
                            absl::FunctionRef<void(const Op&)> visit_cold) const {
  Op scratch;
  for (const OpTree* tree : treesSorted()) {
    VisitTreeSorted(*tree, tree->Cold(), scratch, visit, visit_compact, visit_cold);
  }
}

void OpSet::ForEachOpSortedBatched(
    absl::FunctionRef<void(const Op&)> visit,
    absl::FunctionRef<void(std::span<const CompactOp>, ObjId)> visit_compacts) const {
  Op scratch;
  for (const OpTree* tree : treesSorted()) {
    VisitTreeSortedBatched(*tree, tree->Cold(), scratch, visit, visit_compacts);
  }
}

// Gives the outer part of the saved order, by object with the root first. The order within an
// object comes from the visit of each tree.
std::vector<const OpTree*> OpSet::treesSorted() const {
  std::vector<const OpTree*> trees;
  trees.reserve(trees_.size());
  for (const auto& [obj, tree] : trees_) trees.push_back(tree.get());
  std::sort(trees.begin(), trees.end(),
            [](const OpTree* a, const OpTree* b) { return ObjIdCompare(a->obj, b->obj) < 0; });
  return trees;
}

std::vector<Op> OpSet::AllOpsSorted() const {
  std::vector<Op> out;
  out.reserve(Len());
  ForEachOpSorted([&](const Op& op) { out.push_back(op); });
  return out;
}

// Returns pointers, so every compact and cold op of the object is first promoted for good.
// Visiting the ops is the cheaper choice when no pointers are needed.
std::vector<const Op*> OpSet::OpsForObj(ObjId obj) const {
  std::vector<const Op*> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (uint32_t i = 0; i < tree->Compact().Size(); i++) {
    if (!tree->compacts->store.IsPromoted(i)) Promote(*tree, i);
  }
  PromoteColdOf(*tree);
  out.assign(tree->ops.begin(), tree->ops.end());
  return out;
}

// For an object held in a sequence the prop is index 0, which does not tell its position there.
base::Result<ParentInfo> OpSet::GetParentInfo(ObjId obj) const {
  if (obj.IsRoot()) return base::Error::New("root has no parent");
  auto info = obj_info_.find(obj.op_id);
  if (info == obj_info_.end())
    return base::Error::New(fmt::format("object {} not found", obj.String()));
  ParentInfo out{.parent = info->second.parent};
  // A compact or cold make op is read where it lies.
  VisitOp(
      obj.op_id,
      [&](const Op& make) {
        out.prop =
            make.key.IsMap() ? types::MapProp(std::string(make.key.MapKey())) : types::SeqProp(0);
      },
      [&](const CompactOp&, ObjId) { out.prop = types::SeqProp(0); });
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
  // Finds only full ops of this tree at the winner's key, so cold ones at that key must have been
  // promoted beforehand.
  auto same_key = [&](OpId id) {
    return tree.Find(TreeKey{winner.key.Kind(), winner.key.MapKey(), winner.key.ElemId(), id});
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
    // A plain value is a base at once. So is an increment none of whose predecessors is found,
    // which lets its own amount still count.
    if (!reached_earlier) bases.push_back(op);
  }
  uint64_t total = 0;
  // The forward walk has to reach increments that the backward walk saw, so the set starts afresh.
  // The bases go in first, so each op is added once.
  seen.clear();
  stack = bases;
  for (const Op* base : bases) seen.insert(base->id);
  while (!stack.empty()) {
    const Op* op = stack.back();
    stack.pop_back();
    // For a counter set to 10 with concurrent increments of 2 and -3, the walk goes back from
    // either one to the 10 and forward to both, giving 9. A base of another type adds nothing.
    if (op->action == Action::kIncrement || op->value.Type() == types::ScalarType::kCounter) {
      total += static_cast<uint64_t>(op->value.Int());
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

// Visits full ops first and cold records after them, so callers that need id order must sort or
// compare. A compact reference given here holds an index into the cold store, not the compact one,
// and must not go to Resolve.
void OpSet::ForEachVisibleAt(const OpTree& tree, std::string_view key,
                             absl::FunctionRef<void(OpRef)> visit) const {
  if (auto it = tree.visible_by_key.find(VisibleKey(key)); it != tree.visible_by_key.end()) {
    for (Op* op : *it) visit(OpRef::Full(op));
  }
  auto [first, end] = ColdKeyRange(tree, key);
  // Only the last record at the key can be current in such a tree: the range [4, 7) narrows to [6,
  // 7). An empty range is left alone.
  if (tree.cold_last_only && first < end) first = end - 1;
  for (uint32_t i = first; i < end; i++) {
    if (!tree.Cold().IsDead(i) && tree.Cold().IsVisible(i)) visit(OpRef::Compact(i));
  }
}

// Among concurrent values the greatest op id wins. A sequence position, or a key with nothing
// visible, gives nullopt.
std::optional<OpValue> OpSet::Get(ObjId obj, const types::Prop& prop) const {
  OpTree* tree = FindTree(obj);
  if (tree == nullptr || !prop.IsMapKey()) return std::nullopt;
  OpRef winner;
  ForEachVisibleAt(*tree, prop.map_key, [&](OpRef op) {
    if (!winner || VisibleIdOf(*tree, winner) < VisibleIdOf(*tree, op)) winner = op;
  });
  if (!winner) return std::nullopt;
  // A cold record holds no Increment.
  if (winner.IsCompact() || winner.full()->action != Action::kIncrement) {
    return OpValue{VisibleValueOf(*tree, winner), VisibleIdOf(*tree, winner)};
  }
  // The total walks the full ops at the key.
  const Op* increment = winner.full();
  // Must come before the total, which would otherwise miss a starting value still held as a cold
  // record.
  PromoteColdAt(*tree, prop.map_key);
  types::ScalarValue total = types::NewCounter(CounterTotal(*tree, *increment));
  return OpValue{Value::Scalar(std::move(total)), increment->id};
}

std::vector<OpValue> OpSet::GetAll(ObjId obj, const types::Prop& prop) const {
  std::vector<OpValue> out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr || !prop.IsMapKey()) return out;
  ForEachVisibleAt(*tree, prop.map_key, [&](OpRef op) {
    out.push_back(OpValue{VisibleValueOf(*tree, op), VisibleIdOf(*tree, op)});
  });
  std::sort(out.begin(), out.end(), [](const OpValue& a, const OpValue& b) { return a.id < b.id; });
  return out;
}

OpIdList OpSet::VisibleIdsAtKey(ObjId obj, std::string_view key) const {
  OpIdList out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  ForEachVisibleAt(*tree, key, [&](OpRef op) { out.push_back(VisibleIdOf(*tree, op)); });
  // Sorting through begin() keeps the list's form, since two or more ids lie on the heap and a
  // single one does not move.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> OpSet::Keys(ObjId obj) const {
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return {};
  std::vector<std::string_view> full, cold;
  full.reserve(tree->visible_by_key.size());
  for (const VisibleOps& ops : tree->visible_by_key) full.push_back(ops.Key());
  ForEachColdCurrent(*tree, [&](uint32_t i) {
    // Records of one key lie next to each other, so comparing with the last key added is enough to
    // drop repeats.
    if (cold.empty() || cold.back() != tree->Cold().Key(i)) cold.push_back(tree->Cold().Key(i));
  });
  return MergedKeys(full, cold);
}

}  // namespace tavry::crdt::opset
