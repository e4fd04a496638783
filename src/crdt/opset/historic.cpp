// Reads at a past clock: only ops the clock covers exist, and successors it does not cover had
// not happened yet.
#include <algorithm>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_walk.h"

namespace tavry::crdt::opset {
namespace {

// An op with id 3 and successor 7 shows at a clock that covers up to 5 and is hidden at one that
// covers 7. A delete is never a value itself: it acts by being a successor of the ops it removes.
bool VisibleAtClock(const Op& op, const Clock& clock) {
  if (!clock.Covers(op.id) || op.action == Action::kDelete) return false;
  return std::none_of(op.succ.begin(), op.succ.end(),
                      [&](const OpId& s) { return clock.Covers(s); });
}

// The same for a live cold record.
bool VisibleAtClock(const ColdStore& store, uint32_t i, const Clock& clock) {
  // A cold record names at most one successor, so one test replaces the search above. Dead records
  // are not ruled out here: callers check IsDead first.
  if (!clock.Covers(store.Id(i)) || store.IsDelete(i)) return false;
  std::optional<OpId> succ = store.Succ(i);
  return !succ || !clock.Covers(*succ);
}

}  // namespace

// Gives nothing for a sequence index, which GetAt resolves itself. Values come back ascending by
// id, and GetAt relies on that to take the last as the winner.
std::vector<OpValue> OpSet::GetAllAt(ObjId obj, const types::Prop& prop, const Clock& clock) const {
  std::vector<OpValue> out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr || !prop.IsMapKey()) return out;
  // Tree order within one key is ascending by id already, among full ops and among cold ones.
  tree->ForEachWithMapKey(prop.map_key, [&](const Op& op) {
    if (VisibleAtClock(op, clock)) out.push_back(OpValue{op.ToValue(), op.id});
  });
  // Taken before any cold value is appended: the merge below needs to know where the first sorted
  // half ends.
  const auto full = static_cast<std::ptrdiff_t>(out.size());
  const auto [first, end] = ColdKeyRange(*tree, prop.map_key);
  for (uint32_t i = first; i < end; i++) {
    if (!tree->Cold().IsDead(i) && VisibleAtClock(tree->Cold(), i, clock)) {
      out.push_back(OpValue{tree->Cold().ToValue(i), tree->Cold().Id(i)});
    }
  }
  // Each half is sorted but the whole need not be: full ids 3 and 9 followed by cold id 5 become
  // 3, 5, 9.
  std::inplace_merge(out.begin(), out.begin() + full, out.end(),
                     [](const OpValue& a, const OpValue& b) { return a.id < b.id; });
  return out;
}

std::optional<OpValue> OpSet::GetAt(ObjId obj, const types::Prop& prop, const Clock& clock) const {
  if (!prop.IsMapKey()) {
    // An index counts the elements visible at the clock, as `ListGet` counts them now.
    const OpTree* tree = FindTree(obj);
    if (tree == nullptr) return std::nullopt;
    std::vector<SeqEntry> visible = VisibleOf(WalkSequence(*tree, &clock).elements);
    if (prop.seq_index >= visible.size()) return std::nullopt;
    return WinnerValue(*tree, visible[prop.seq_index].winner);
  }
  std::vector<OpValue> all = GetAllAt(obj, prop, clock);
  if (all.empty()) return std::nullopt;
  return std::move(all.back());
}

std::vector<std::string> OpSet::KeysAt(ObjId obj, const Clock& clock) const {
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return {};
  std::vector<std::string_view> full, cold;
  for (const Op* op : tree->ops) {
    if (!op->key.IsMap()) break;  // map keys come first in tree order
    if (!VisibleAtClock(*op, clock)) continue;
    // Ops of one key are adjacent, so comparing with the last key kept lists a key once however
    // many of its values are visible.
    if (full.empty() || full.back() != op->key.MapKey()) full.push_back(op->key.MapKey());
  }
  const ColdStore& store = tree->Cold();
  // With no live record left the loop does not start, rather than stepping over every dead one.
  for (uint32_t i = 0; i < store.Size() && tree->cold_live > 0; i++) {
    if (store.IsDead(i) || !VisibleAtClock(store, i, clock)) continue;
    if (cold.empty() || cold.back() != store.Key(i)) cold.push_back(store.Key(i));
  }
  return MergedKeys(full, cold);
}

std::vector<ListElement> OpSet::VisibleListElementsAt(ObjId obj, const Clock& clock) const {
  std::vector<ListElement> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (const SeqEntry& e : VisibleOf(WalkSequence(*tree, &clock).elements)) {
    out.push_back(ToListElement(*tree, e));
  }
  return out;
}

std::string OpSet::TextAt(ObjId obj, const Clock& clock) const {
  std::string out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (const SeqEntry& e : WalkSequence(*tree, &clock).elements) AppendShownText(e, out);
  return out;
}

// Counts with the filter GetAt applies to an index, so the indexes GetAt accepts are those below
// this length. Every call walks the sequence again.
uint64_t OpSet::ListLenAt(ObjId obj, const Clock& clock) const {
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr) return 0;
  return VisibleOf(WalkSequence(*tree, &clock).elements).size();
}

}  // namespace tavry::crdt::opset
