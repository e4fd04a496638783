// Root keys of ops and the marked ranges of texts.
#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_walk.h"

namespace tavry::crdt::opset {
namespace {

// One step per level of nesting; a damaged parent chain must not loop forever.
constexpr int kMaxRootKeySteps = 65536;

}  // namespace

// Climbs from an op to the make op of the object it acts in, since an object's id is the id of the
// op that made it, until an op acts in the root. For a Set inside a map {5, 0} made at root key
// "a", the first step moves to op {5, 0} and the second returns "a". An unknown id, or a sequence
// key in the root, gives nullopt.
std::optional<std::string> OpSet::RootKeyOf(OpId id) const {
  for (int step = 0; step < kMaxRootKeySteps; step++) {
    ObjId obj;
    if (const Op* op = FullOp(id)) {
      if (op->obj.IsRoot()) {
        if (!op->key.IsMap()) return std::nullopt;
        return std::string(op->key.MapKey());
      }
      obj = op->obj;
    } else if (std::optional<CompactPlace> place = FindCompact(id)) {
      obj = place->tree->obj;  // a compact op acts in a sequence
      if (obj.IsRoot()) return std::nullopt;
    } else if (std::optional<ColdPlace> cold = FindCold(id)) {
      obj = cold->tree->obj;  // a cold op acts at a map key
      if (obj.IsRoot()) return std::string(cold->tree->Cold().Key(cold->index));
    } else {
      return std::nullopt;
    }
    id = obj.op_id;
  }
  return std::nullopt;
}

std::vector<Mark> OpSet::Marks(ObjId obj) const { return MarksFor(obj, nullptr); }

std::vector<Mark> OpSet::MarksAt(ObjId obj, const Clock& clock) const {
  return MarksFor(obj, &clock);
}

// Positions in the result index the visible elements as a half-open range [start, end). A null
// clock means the current state, read from the sequence index instead of a walk of the history.
std::vector<Mark> OpSet::MarksFor(ObjId obj, const Clock* clock) const {
  std::vector<Mark> out;
  const OpTree* tree = FindTree(obj);
  if (tree == nullptr || tree->ops.empty()) return out;
  std::vector<SeqEntry> elements;
  if (clock != nullptr) {
    elements = VisibleOf(WalkSequence(*tree, clock).elements);
  } else {
    SeqTreeOf(obj)->seq->ForEachVisibleFrom(0, [&](const SeqEntry& e) {
      elements.push_back(e);
      return true;
    });
  }
  absl::flat_hash_map<OpId, uint64_t> index_of;
  index_of.reserve(elements.size());
  for (uint64_t i = 0; i < elements.size(); i++) index_of.emplace(elements[i].elem, i);

  // A successor hides a mark only if the clock covers it too, so a mark removed later still shows
  // at an earlier clock.
  auto usable = [&](const Op& op) {
    if (clock == nullptr) return op.succ.empty();
    return clock->Covers(op.id) &&
           std::none_of(op.succ.begin(), op.succ.end(), [&](OpId s) { return clock->Covers(s); });
  };
  absl::flat_hash_map<OpId, const Op*> recorded;
  std::vector<const Op*> openings;
  for (const Op* op : tree->ops) {
    if (op->action != Action::kMark || !usable(*op)) continue;
    recorded[op->id] = op;
    if (op->mark_name.has_value()) openings.push_back(op);
  }
  // The tree keeps ops by key first, so this sort is what orders the result by opening id.
  std::sort(openings.begin(), openings.end(),
            [](const Op* a, const Op* b) { return a->id < b->id; });
  for (const Op* open : openings) {
    if (open->id.counter == UINT64_MAX) continue;  // no counter can follow it
    // A mark is closed by the same actor's next op: {8, 2} is closed by {9, 2}. An opening whose
    // partner is absent or superseded yields no range.
    auto close = recorded.find(OpId{open->id.counter + 1, open->id.actor_idx});
    if (close == recorded.end()) continue;
    uint64_t start = 0;
    // The zero element is the head, so the range starts at 0. An anchor visible at index 2 gives
    // start 3, as the range begins after it.
    if (!open->key.ElemId().IsZero()) {
      auto it = index_of.find(open->key.ElemId());
      start = it == index_of.end() ? 0 : it->second + 1;
    }
    auto end_it = index_of.find(close->second->key.ElemId());
    uint64_t end = end_it == index_of.end() ? elements.size() : end_it->second + 1;
    if (start < end) out.push_back(Mark{start, end, *open->mark_name, open->value});
  }
  return out;
}

}  // namespace tavry::crdt::opset
