// Lists and texts: the cached sequence of each object, kept right op by op, and the reads over
// it.
#include <fmt/format.h>

#include <cstdlib>

#include "base/panic.h"
#include "crdt/opset/op_set.h"
#include "crdt/opset/op_tree.h"
#include "crdt/opset/seq_walk.h"

namespace tavry::crdt::opset {
namespace {

// Read once, before main: the switch holds for the life of the process.
const bool kSeqAudit = [] {
  // A variable set to the empty string counts as unset; any other value, even 0, turns the audit
  // on.
  const char* value = std::getenv("CRDT_SEQ_AUDIT");
  return value != nullptr && *value != '\0';
}();

std::string SeqText(const std::vector<SeqEntry>& elements) {
  std::string out;
  for (const SeqEntry& e : elements) AppendShownText(e, out);
  return out;
}

std::vector<SeqEntry> CachedVisible(const SeqIndex& seq) {
  std::vector<SeqEntry> out;
  out.reserve(seq.VisibleSize());
  seq.ForEachVisibleFrom(0, [&](const SeqEntry& e) {
    out.push_back(e);
    return true;
  });
  return out;
}

// Stops the program when the cache differs from a rebuild, in element ids, winners or texts.
void Audit(ObjId obj, const OpTree& tree) {
  std::vector<SeqEntry> cached = CachedVisible(*tree.seq);
  // A null clock makes the walk take every op, which is the state the cache stands for.
  std::vector<SeqEntry> fresh = VisibleOf(WalkSequence(tree, nullptr).elements);
  // The sizes are compared first because std::equal takes no end for `fresh` and would read past
  // it if `cached` were longer.
  bool same = cached.size() == fresh.size() &&
              std::equal(cached.begin(), cached.end(), fresh.begin(),
                         [](const SeqEntry& a, const SeqEntry& b) {
                           return a.elem == b.elem && a.winner == b.winner && a.text == b.text;
                         });
  if (!same) {
    // The two texts can print alike, since a difference in element ids or winners alone also ends
    // up here.
    throw base::Panic(fmt::format("seqCache for {} disagrees with a rebuild: cached {}, fresh {}",
                                  obj.String(), SeqText(cached), SeqText(fresh)));
  }
}

}  // namespace

bool SeqAuditEnabled() { return kSeqAudit; }

// Gives the object's tree with `seq` filled, or null when there is no such object. The cache is
// built at the first read and kept until an edit it cannot follow drops it, so even a const read
// may walk all the ops.
OpTree* OpSet::SeqTreeOf(ObjId obj) const {
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return nullptr;
  if (tree->seq != nullptr) {
    if (kSeqAudit) Audit(obj, *tree);
    return tree;
  }
  tree->seq = std::make_unique<SeqIndex>(&tree->Compacts().store);
  SeqIndex::Filler filler(*tree->seq);
  // Each part views a buffer that the walk refills, so `filler` has to take the entries before Add
  // returns.
  bool regular = WalkSequenceInParts(*tree, nullptr,
                                     [&](std::span<const SeqEntry> part) { filler.Add(part); });
  filler.Finish();
  // An irregular cache still serves reads, as it came from a full walk. The flag makes the next
  // insert, update or successor drop it instead of adjusting it.
  tree->seq_irregular = !regular;
  return tree;
}

// Resolve needs the tree mutable, as turning a compact winner into a full op changes it; reads
// that need only ids or values avoid this call.
ListElement OpSet::ToListElement(OpTree& tree, const SeqEntry& e) const {
  return ListElement{e.elem, Resolve(tree, e.winner)};
}

// The candidates are the op that inserted the element and the updates keyed at it; the greatest id
// among the visible ones wins, and null means the element is hidden. If (2, 0) is deleted by one
// replica and updated by (6, 1) at another, the update wins. `insert_hidden` says the insert is
// known not to be visible and skips its lookup.
OpRef OpSet::WinnerIn(const OpTree& tree, OpId elem, bool insert_hidden) const {
  OpRef winner;
  OpId winner_id;
  auto consider = [&](OpRef ref, OpId id) {
    if (!winner || winner_id < id) {
      winner = ref;
      winner_id = id;
    }
  };
  auto consider_insert = [&] {
    if (const Op* inserted = FullOp(elem)) {
      // Ids are looked up across all objects, so an op found under `elem` may belong to another
      // object or be no insert at all.
      if (inserted->obj == tree.obj && inserted->insert && inserted->IsVisible()) {
        consider(OpRef::Full(inserted), elem);
      }
    } else if (std::optional<CompactPlace> place = FindCompact(elem);
               place && place->tree == &tree && tree.compacts->store.IsVisible(place->index)) {
      consider(OpRef::Compact(place->index), elem);
    }
  };
  if (!insert_hidden) consider_insert();
  // An insert keyed here makes the next element and is no value of this one.
  tree.ForEachWithSeqKey(elem, [&](const Op& op) {
    if (!op.insert && op.IsVisible() && op.CanHoldElement()) consider(OpRef::Full(&op), op.id);
  });
  return winner;
}

// Works from the ops and not from the cache, so it never builds one.
const Op* OpSet::ElemWinner(ObjId obj, OpId elem) const {
  OpTree* tree = FindTree(obj);
  return tree == nullptr ? nullptr : Resolve(*tree, WinnerIn(*tree, elem));
}

// Follows one stored op in the cache, or drops the cache when the op breaks what in-place upkeep
// relies on. WinnerIn reads the tree, so the op has to be in it before this call. Without a cache
// there is nothing to do: the next read walks all the ops.
void OpSet::SeqOpInserted(OpTree& tree, const SeqOpInfo& op, bool replaced, bool newest) {
  if (tree.seq == nullptr) return;
  SeqIndex& seq = *tree.seq;
  if (op.insert) {
    OpId after = op.key_elem;
    // A newest op cannot be held already.
    bool regular = !tree.seq_irregular && (newest ? !replaced : seq.Contains(op.id) == replaced) &&
                   (after.IsZero() || after < op.id);
    // An insert (3, 0) after (5, 0) fails the last test, since its id is not above the element it
    // follows.
    if (regular) {
      // While the cache is regular every op keyed at an element came after it, so an op newer
      // than all others is its element's only candidate.
      OpRef winner = newest ? (op.visible ? op.ref : OpRef()) : WinnerIn(tree, op.id);
      uint32_t text = winner ? tree.TextOf(winner) : 0;
      if (replaced) {
        // A replaced insert keeps its place in the order, so just its winner is set anew.
        if (seq.Contains(after) || after.IsZero()) {
          seq.SetWinner(op.id, winner, text);
          return;
        }
      } else if (seq.Integrate(after, SeqEntry{op.id, winner, text})) {
        return;
      }
    }
    // Reached as well when Integrate could not place the element. The next read walks the ops and
    // sets the flag afresh.
    tree.seq_irregular = true;
    tree.seq.reset();
    return;
  }
  OpId elem = op.key_elem;
  if (elem.IsZero()) return;  // a mark opening at the head: no element's candidate
  // A newest op cannot share its id with an element.
  if (tree.seq_irregular || (!newest && seq.Contains(op.id)) || !seq.Contains(elem)) {
    tree.seq_irregular = true;
    tree.seq.reset();
  } else if (op.visible || replaced) {
    // An op that is not visible is no candidate: unless it replaced one, the winner stands.
    OpRef winner = WinnerIn(tree, elem);
    // Hiding an element leaves its entry in the index with a null winner and text 0, so later
    // inserts can still follow it.
    seq.SetWinner(elem, winner, winner ? tree.TextOf(winner) : 0);
  }
}

// Only the loss of the current winner can change what an element shows: while (6, 1) holds element
// (2, 0), a successor added to the insert (2, 0) alters nothing.
void OpSet::SeqSuccAdded(OpTree& tree, OpRef ref, OpId elem) {
  if (tree.seq == nullptr) return;
  if (tree.seq_irregular) {
    tree.seq.reset();
    return;
  }
  if (tree.seq->WinnerOf(elem) == ref) {
    // Typing's deletes hide the inserting op itself, the one most costly to look up.
    bool insert_hidden =
        ref.IsCompact() ? tree.compacts->store.IsInsert(ref.index()) : ref.full()->insert;
    OpRef winner = WinnerIn(tree, elem, insert_hidden);
    tree.seq->SetWinner(elem, winner, winner ? tree.TextOf(winner) : 0);
  }
}

std::vector<ListElement> OpSet::VisibleListElements(ObjId obj) const {
  std::vector<ListElement> out;
  OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr) return out;
  std::vector<SeqEntry> entries = CachedVisible(*tree->seq);
  out.reserve(entries.size());
  for (const SeqEntry& e : entries) out.push_back(ToListElement(*tree, e));
  return out;
}

uint64_t OpSet::ListLen(ObjId obj) const {
  const OpTree* tree = SeqTreeOf(obj);
  return tree == nullptr ? 0 : tree->seq->VisibleSize();
}

// `index` counts visible elements only: in "abc" with "b" deleted, index 1 is "c".
std::optional<ListElement> OpSet::ListElementAt(ObjId obj, uint64_t index) const {
  OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr || index >= tree->seq->VisibleSize()) return std::nullopt;
  return ToListElement(*tree, tree->seq->VisibleAt(index));
}

std::optional<ElemIds> OpSet::VisibleIdsAt(ObjId obj, uint64_t index) const {
  const OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr || index >= tree->seq->VisibleSize()) return std::nullopt;
  SeqEntry e = tree->seq->VisibleAt(index);
  // The ids differ once an update holds the element, as in {(2, 0), (6, 1)}.
  return ElemIds{e.elem, tree->WinnerIdOf(e.elem, e.winner)};
}

std::optional<OpValue> OpSet::ListGet(ObjId obj, uint64_t index) const {
  const OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr || index >= tree->seq->VisibleSize()) return std::nullopt;
  return WinnerValue(*tree, tree->seq->VisibleAt(index).winner);
}

// Builds a compact winner's value from its packed text, without making a full op. The winner must
// not be null, which holds for entries taken by visible index.
OpValue OpSet::WinnerValue(const OpTree& tree, OpRef winner) {
  if (!winner.IsCompact()) return OpValue{winner.full()->ToValue(), winner.full()->id};
  const CompactOp& c = tree.compacts->store[winner.index()];
  return OpValue{Value::Scalar(types::NewStr(UnpackText(c.Text()))), c.Id()};
}

void OpSet::ForEachListElement(ObjId obj, uint64_t from,
                               absl::FunctionRef<bool(const ListElement&)> visit) const {
  OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr) return;
  // Promoting an element's winner rewrites its entry in place and moves none.
  tree->seq->ForEachVisibleFrom(from,
                                [&](const SeqEntry& e) { return visit(ToListElement(*tree, e)); });
}

void OpSet::ForEachVisibleIds(ObjId obj, uint64_t from,
                              absl::FunctionRef<bool(const ElemIds&)> visit) const {
  const OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr) return;
  tree->seq->ForEachVisibleFrom(from, [&](const SeqEntry& e) {
    return visit(ElemIds{e.elem, tree->WinnerIdOf(e.elem, e.winner)});
  });
}

std::string OpSet::Text(ObjId obj) const {
  std::string out;
  if (const OpTree* tree = SeqTreeOf(obj)) tree->seq->AppendText(out);
  return out;
}

// A hidden element gives nullopt just as an unknown one does; SeqPlaces tells the two apart.
std::optional<uint64_t> OpSet::VisibleIndexOf(ObjId obj, OpId elem) const {
  const OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr || !tree->seq->WinnerOf(elem)) return std::nullopt;
  return tree->seq->VisibleBefore(elem);
}

// Neither reads nor fills the cache, which makes it an independent check on VisibleListElements.
std::vector<ListElement> OpSet::ComputeVisibleListElements(ObjId obj) const {
  std::vector<ListElement> out;
  OpTree* tree = FindTree(obj);
  if (tree == nullptr) return out;
  for (const SeqEntry& e : VisibleOf(WalkSequence(*tree, nullptr).elements)) {
    out.push_back(ToListElement(*tree, e));
  }
  return out;
}

// Answers line up with `elems`, repeats included, and an id not held keeps the default entry. In
// "abc" with "b" deleted, both "b" and "c" have one visible element before them, but only "c" is
// visible.
std::vector<SeqPlace> OpSet::SeqPlaces(ObjId obj, std::span<const OpId> elems) const {
  std::vector<SeqPlace> out(elems.size());
  // No ids means no need to build the cache.
  if (elems.empty()) return out;
  const OpTree* tree = SeqTreeOf(obj);
  if (tree == nullptr) return out;
  const SeqIndex& seq = *tree->seq;
  for (size_t i = 0; i < elems.size(); i++) {
    if (!seq.Contains(elems[i])) continue;
    out[i] = SeqPlace{.before = seq.VisibleBefore(elems[i]),
                      .visible = static_cast<bool>(seq.WinnerOf(elems[i])),
                      .found = true};
  }
  return out;
}

}  // namespace tavry::crdt::opset
