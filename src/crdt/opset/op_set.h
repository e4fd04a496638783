// OpSet: every operation of one replicated document, with the answers the document asks of
// them: which ops supersede which, which are visible, which value wins under a map key, which
// keys a map holds, the order and values of lists and texts, reads at a past clock, and the
// document's ops in the canonical order in which they are saved.
//
//   OpSet ops;
//   ops.InsertOp(Op{.id = {1, 0}, .key = Key::Map("title"), .value = types::NewStr("a")});
//   ops.UpdateSucc({1, 0}, {2, 0});   // recorded before the superseding op is inserted
//   ops.InsertOp(Op{.id = {2, 0}, .key = Key::Map("title"), .value = types::NewStr("b"),
//                   .pred = {{1, 0}}});
//   ops.Get(kRootObjId, types::MapProp("title"))->value.String();   // "b"
//
// Ops are inserted and successor lists grow; the only removal is DropOps, which takes back the
// ops of an edit that failed as if they had never been inserted. Ops are not validated on
// insertion; reads of malformed op sets (unknown objects, dangling keys, cycles) give empty or
// partial answers and never loop.
//
// Most ops of a text are one-code-point inserts and single deletes; they are kept in a compact
// form (a few dozen bytes, not a few hundred) until a read hands out a pointer to one of them
// (FindOp, OpsForObj, ElemWinner, the ListElement reads): that op is then kept as a full Op.
// Editing code should use the id reads (VisibleIdsAt, ForEachVisibleIds), which hand out none.
//
// A loaded document keeps its plain map ops (sets, deletes, the ops that make objects at a key),
// superseded or current, as cold records of a few dozen bytes (see ColdStore) in the same way,
// and so does an edited one once CoolMapOps has run at a commit: the reads of current values take
// a record's id and value where it lies, and an edit that supersedes one records itself there.
// A read that hands out a pointer to one, that walks the full ops of its key or object
// (OpsForObj, the reads at a clock, a counter's total), or a second successor makes it a full
// Op first.
//
// Thread safety: none. Reads of lists and texts fill the per-object sequence cache, so even the
// const reads must not run concurrently with anything else on the same op set.
#ifndef TAVRY_CRDT_OPSET_OP_SET_H_
#define TAVRY_CRDT_OPSET_OP_SET_H_

#include <absl/container/btree_map.h>
#include <absl/container/flat_hash_map.h>
#include <absl/functional/function_ref.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "crdt/opset/clock.h"
#include "crdt/opset/cold_store.h"
#include "crdt/opset/id_table.h"
#include "crdt/opset/op.h"
#include "crdt/opset/op_ref.h"
#include "crdt/types/mark.h"
#include "crdt/types/prop.h"

namespace tavry::crdt::opset {

struct OpTree;
struct CompactOps;
class OpArena;
class SeqIndex;
struct SeqEntry;
class CompactOp;

// One visible element of a list or text and the op that gives it its value. The op lives in
// the op set and stays valid until it is dropped (DropOps) or the op set is cloned from or
// destroyed.
struct ListElement {
  OpId elem_id{};
  const Op* op = nullptr;
};

// One visible element of a list or text and the op that gives it its value, by id.
struct ElemIds {
  OpId elem{};
  OpId winner{};
};

// The place of one element in its sequence, visible or not.
struct SeqPlace {
  uint64_t before = 0;   // visible elements before it: its index, or the index it would have
  bool visible = false;  // the element is visible now
  bool found = false;    // the element is in the sequence
};

// One marked range of a text.
using Mark = types::Mark;

class OpSet {
 public:
  OpSet();
  ~OpSet();
  OpSet(OpSet&&) noexcept;
  OpSet& operator=(OpSet&&) noexcept;
  OpSet(const OpSet&) = delete;
  OpSet& operator=(const OpSet&) = delete;

  // The actor table; op ids name actors by their index in it.
  const std::vector<types::ActorId>& Actors() const { return actors_; }
  void SetActors(std::vector<types::ActorId> actors) { actors_ = std::move(actors); }
  // The highest op counter ever inserted.
  uint64_t MaxOp() const { return max_op_; }
  // The number of ops.
  size_t Len() const;
  // How many of them are kept as cold records; for tests.
  size_t ColdLen() const;

  // --- Adding ops ---

  // Stores the op, replacing a stored op of the same object with equal key and id.
  void InsertOp(const Op& op);
  // Stores every op `next` makes of the Op it is given, until it returns false, as InsertOp
  // would one by one, but finds compact ops by id through a lookup built once at the end: a
  // loaded document's ops arrive by object and key, so their ids are scattered. Full ops sharing
  // an id are settled as InsertOp settles them. Plain map ops are kept as cold records where
  // they arrive in tree order. Returns false when a compact or cold op shares its id
  // with another op, which only insertion op by op settles: the op set must then be discarded.
  // REQUIRES: the op set holds no op.
  bool LoadDistinctOps(absl::FunctionRef<bool(Op&)> next);
  // What a loader's `next` made of the ops it read.
  enum class Loaded { kEnd, kFull, kCompact };
  // The same, for a loader that builds ops the compact form holds straight into CompactOps:
  // with kFull `op` is the op; with kCompact `compacts` are the next ops, in order, all in the
  // object `op.obj`, each kept as the op set would keep ToOp(compact, op.obj). REQUIRES: with
  // kCompact, each is an op IsCompactable takes.
  bool LoadDistinctOpsOrCompact(absl::FunctionRef<Loaded(Op&, std::span<const CompactOp>&)> next);
  // A successor, of any op, that names no op of the set, if there is one. Only ops stored
  // whole from a saved document can name one: reads would hide the op it follows, while a merge
  // and the changes named from the document keep it visible, deriving links from the ops found.
  std::optional<OpId> UnknownSuccessor() const;
  // Rebuilds the id and object indexes from the trees and empties the sequence cache.
  void SortAndReindex();
  // Gives every id the actor index RenumberedId gives it, in place: the ops keep their form and
  // only the order and indexes that depend on actor indexes are made anew. REQUIRES: `new_index`
  // maps distinct indexes to distinct ones.
  void RenumberActors(std::span<const uint32_t> new_index);
  // Appends `succ` to the successors of `target`, hiding it. An unknown target is ignored; the
  // successor need not exist yet.
  void UpdateSucc(OpId target, OpId succ);
  // Removes the ops `ids`, which were inserted in this order, newest first, as though they had
  // never been inserted: the ops each one superseded (its predecessors, where UpdateSucc named
  // it) take it off their successors, and an op left with none is visible again. An op that
  // names a dropped one as predecessor keeps naming it. Unknown ids are passed over. The ids stay
  // below MaxOp. Costs about as much as the ops took to insert, but a list or text they touch
  // builds its sequence cache again on its next read.
  void DropOps(std::span<const OpId> ids);
  // A deep copy; nothing mutable is shared. The sequence cache starts empty.
  OpSet Clone() const;
  // Keeps the plain map ops stored in full since the last call as cold records, as a loaded
  // document keeps them: a board edited for an hour sets its shapes' props again and again, and
  // every value set stays an op. An object's records are rewritten together, so this waits
  // until its full ops are a fair share of them: each op is copied a few times at most. Reads
  // give the same answers before and after. REQUIRES: none of the ops will be dropped, as
  // DropOps takes back full ops only.
  void CoolMapOps();

  // --- Objects ---

  // The object's parent and where it hangs there (a sequence prop always has index 0).
  // Errors: "root has no parent"; "object <c>@<a> not found".
  base::Result<ParentInfo> GetParentInfo(ObjId obj) const;
  // Map for the root. Errors: "object <c>@<a> not found".
  base::Result<ObjType> GetObjType(ObjId obj) const;
  // The op with this id, or null.
  const Op* FindOp(OpId id) const;
  // A copy of the op with this id. Unlike FindOp it leaves a compactly stored op compact, so
  // the committer can read every new op without inflating the whole history.
  std::optional<Op> CopyOp(OpId id) const;
  // Hands the op with this id to `visit`, or to `visit_compact` with its object when it is
  // stored compactly (it stays so); false for an unknown id. A cold op goes to `visit`
  // converted for the call only, and stays cold.
  bool VisitOp(OpId id, absl::FunctionRef<void(const Op&)> visit,
               absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact) const;
  // The object's ops in tree order (by key, then id); empty for an unknown object.
  std::vector<const Op*> OpsForObj(ObjId obj) const;
  // Every op, objects in ObjIdCompare order (the root first), each object's ops in tree order.
  std::vector<Op> AllOpsSorted() const;
  // The same ops in the same order, handed to `visit` one at a time without collecting them;
  // a compact or cold op is converted for the call only.
  void ForEachOpSorted(absl::FunctionRef<void(const Op&)> visit) const;
  // The same, but compactly stored ops go to `visit_compact` as stored, with their object, and
  // cold ones to `visit_cold` converted for the call only. The ops handed to `visit` stay where
  // they are while the op set does not change.
  void ForEachOpSorted(absl::FunctionRef<void(const Op&)> visit,
                       absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact,
                       absl::FunctionRef<void(const Op&)> visit_cold) const;
  // The same, but compactly stored ops go to `visit_compacts` copied, with their object, a batch
  // of those consecutive in the order at a time (valid for the call only): a writer of every op
  // takes them without a call for each. A cold op goes to `visit` converted for the call only.
  void ForEachOpSortedBatched(
      absl::FunctionRef<void(const Op&)> visit,
      absl::FunctionRef<void(std::span<const CompactOp>, ObjId)> visit_compacts) const;

  // --- Map reads: map props only; a sequence prop or an unknown object finds nothing ---

  // The winning (greatest-id) visible op at the key. When it is an Increment the value is the
  // counter's total: the counter value it applies to plus every increment applied to that value.
  std::optional<OpValue> Get(ObjId obj, const types::Prop& prop) const;
  // Every visible op at the key, ascending by id (Increments with their own amounts).
  std::vector<OpValue> GetAll(ObjId obj, const types::Prop& prop) const;
  // Their ids alone, in the same order: what a new op at the key supersedes.
  OpIdList VisibleIdsAtKey(ObjId obj, std::string_view key) const;
  // The keys that hold a visible op, ascending bytewise.
  std::vector<std::string> Keys(ObjId obj) const;

  // --- Sequence reads: any object; one that is not a sequence simply has no elements ---

  // The visible elements in order (a new list).
  std::vector<ListElement> VisibleListElements(ObjId obj) const;
  uint64_t ListLen(ObjId obj) const;
  // The visible element at `index`, or nullopt at or past the end.
  std::optional<ListElement> ListElementAt(ObjId obj, uint64_t index) const;
  std::optional<ElemIds> VisibleIdsAt(ObjId obj, uint64_t index) const;
  // The value of the element at `index` (no counter totals) and its winning op's id.
  std::optional<OpValue> ListGet(ObjId obj, uint64_t index) const;
  // Visible elements from index `from` on, until `visit` returns false.
  void ForEachListElement(ObjId obj, uint64_t from,
                          absl::FunctionRef<bool(const ListElement&)> visit) const;
  void ForEachVisibleIds(ObjId obj, uint64_t from,
                         absl::FunctionRef<bool(const ElemIds&)> visit) const;
  // The string values of the visible elements joined in order; other values add nothing.
  std::string Text(ObjId obj) const;
  // The index of `elem` when it is a visible element now.
  std::optional<uint64_t> VisibleIndexOf(ObjId obj, OpId elem) const;
  // The op that now gives `elem` its value (greatest visible candidate), or null.
  const Op* ElemWinner(ObjId obj, OpId elem) const;
  // The visible sequence worked out from the ops alone, bypassing the cache.
  std::vector<ListElement> ComputeVisibleListElements(ObjId obj) const;

  // --- Reads at a clock: only ops the clock covers; successors it does not cover are ignored.
  // Nothing is cached. Counters are not totalled. ---

  // `Get` at a map key; at a sequence index `ListGet` over the elements visible at the clock.
  std::optional<OpValue> GetAt(ObjId obj, const types::Prop& prop, const Clock& clock) const;
  // `GetAll`: map keys only.
  std::vector<OpValue> GetAllAt(ObjId obj, const types::Prop& prop, const Clock& clock) const;
  std::vector<std::string> KeysAt(ObjId obj, const Clock& clock) const;
  std::vector<ListElement> VisibleListElementsAt(ObjId obj, const Clock& clock) const;
  std::string TextAt(ObjId obj, const Clock& clock) const;
  uint64_t ListLenAt(ObjId obj, const Clock& clock) const;

  // --- Places, root keys, marks ---

  // One place per id, in the same order; ids not in the sequence give {0, false, false}.
  std::vector<SeqPlace> SeqPlaces(ObjId obj, std::span<const OpId> elems) const;
  // The root-map key under which the op ultimately lies; nullopt for an unknown op, an op in a
  // root sequence, or a parent chain that does not reach the root.
  std::optional<std::string> RootKeyOf(OpId id) const;
  // The marked ranges of a text, now or at a clock.
  std::vector<Mark> Marks(ObjId obj) const;
  std::vector<Mark> MarksAt(ObjId obj, const Clock& clock) const;

 private:
  // What the sequence upkeep needs of one stored op.
  struct SeqOpInfo {
    OpId id;
    OpId key_elem;
    bool insert;
    bool visible;  // and able to hold the element it is keyed at
    OpRef ref;
  };
  // A live compact op, or a live cold one.
  struct CompactPlace {
    OpTree* tree;
    uint32_t index;
  };
  using ColdPlace = CompactPlace;
  // Compact ops of one actor with consecutive counters, stored in one object's compact store at
  // indexes a fixed step apart (negative when the counters run backwards through the store);
  // keyed by RunKey of the first. A loaded text has a run for every few ops, so a run is small.
  struct CompactRun {
    uint32_t tree;         // its place in `tree_list_`
    uint32_t first_index;  // of the first counter
    uint32_t count;
    int32_t step = 1;
    // The store index of the op `offset` counters after the first. REQUIRES: offset < count.
    uint32_t IndexAt(uint64_t offset) const {
      return static_cast<uint32_t>(int64_t{first_index} + static_cast<int64_t>(offset) * step);
    }
  };
  // The actor above the counter, in the order of (actor, counter). REQUIRES:
  // CompactOp::Holds(id), which keeps the two apart.
  static uint64_t RunKey(uint32_t actor, uint64_t counter) {
    return (uint64_t{actor} << 32) | counter;
  }
  using CompactRuns = absl::btree_map<uint64_t, CompactRun>;
  // A run of `compact_runs_` being gathered from the stores of a load.
  struct PendingRun {
    uint32_t actor;
    uint64_t first_counter;
    CompactRun run;
  };
  // Compact store indexes are 32-bit; an object that fills one keeps its later ops in full.
  static constexpr uint32_t kMaxCompact = UINT32_MAX - 1;

  OpTree* FindTree(ObjId obj) const;
  // The full op with this id, or null.
  Op* FullOp(OpId id) const;
  // Points `full_ids_` at each slot of the arena in turn: where ops share an id, the last.
  void IndexArena();
  OpTree& TreeFor(ObjId obj);
  // With `loading`, ops are taken to carry distinct ids, compact ones are left out of
  // `compact_runs_` until IndexLoaded, and those a cold record holds are kept so (the only
  // way cold records are made).
  void Insert(const Op& op, bool loading);
  void AddCompact(OpTree& tree, CompactOps& compacts, const Op& op, bool newest, bool loading);
  void AddToRuns(OpTree& tree, OpId id, uint32_t index);
  void AddFull(OpTree& tree, const Op& op, bool newest);
  // The trees in ObjIdCompare order of their objects.
  std::vector<const OpTree*> treesSorted() const;
  // Stores a compact op of `tree`, whose compact ops are `compacts`, as Insert(ToOp(c, tree.obj),
  // true) would.
  void AddLoadedCompact(OpTree& tree, CompactOps& compacts, const CompactOp& c);
  // Fills `compact_runs_` from the stores, every compact op having come with the load; false
  // when an id is repeated among them or held by a full op too.
  bool IndexLoaded();
  std::optional<CompactPlace> FindCompact(OpId id) const;
  // Turns the compact op into a full one, which every reference to it then reaches.
  Op* Promote(OpTree& tree, uint32_t index) const;
  // The two halves of DropOps.
  void DropOp(OpId id);
  void DropSucc(OpId target, OpId succ);
  // Stores `op`, which arrived in a load, as a cold record of `tree` when the record holds it
  // and it follows the tree's last one in tree order; false, storing nothing, otherwise. The
  // records are found by id once IndexCold has run.
  bool AddCold(OpTree& tree, const Op& op);
  // Gives the records gathered for the object last loaded to its tree.
  void FlushStagedCold();
  // Numbers every tree's records from 0 and points `cold_ids_` at every live one; false when an
  // id is repeated among them.
  bool IndexCold();
  std::optional<ColdPlace> FindCold(OpId id) const;
  // Sets each tree's `cold_last_only` from its records.
  void MarkColdLastOnly();
  // Hands `visit` the index of each live cold record of the tree that holds a current value, in
  // tree order.
  void ForEachColdCurrent(const OpTree& tree, absl::FunctionRef<void(uint32_t)> visit) const;
  // The tree's cold records at its map key `key`, dead ones too: [first, second).
  std::pair<uint32_t, uint32_t> ColdKeyRange(const OpTree& tree, std::string_view key) const;
  // Turns a cold record of `tree` into a full op.
  Op* PromoteCold(OpTree& tree, uint32_t index) const;
  // The same for every live cold record of the tree, or of its map key `key`.
  void PromoteColdOf(OpTree& tree) const;
  void PromoteColdAt(OpTree& tree, std::string_view key) const;
  // Notes that the tree holds full map ops for CoolMapOps.
  void MarkWarm(OpTree& tree) const;
  // Merges into the tree's cold records its full ops a record holds, when they are enough;
  // false when the tree is to wait for more.
  bool CoolTree(OpTree& tree);
  // Takes the ops just cooled, in tree order, out of the tree, the id index and the arena.
  void DropCooled(OpTree& tree, std::span<Op* const> cooling);
  // Points `cold_ids_` at the tree's live records from `from` on, the others numbered as they
  // were, or at all of them from a new base when the numbers kept for the tree run out.
  void NumberCold(OpTree& tree, uint32_t from);
  // Sets the tree's `cold_last_only` from its records, those from `from` on changed since it
  // was last set.
  void MarkColdLastOnly(OpTree& tree, uint32_t from = 0) const;
  // The numbers kept for a tree of `records` records numbered from `base`: some to spare, within
  // what the index can hold.
  static uint32_t ColdSpan(uint64_t base, uint32_t records);
  // Promotes the cold records that RenumberActors could not keep as records in their place.
  void PromoteColdForRenumbering(std::span<const uint32_t> new_index, bool keeps_order);
  // Hands `visit` every visible op at a map key of the tree: a full op, or a cold record by
  // index (in OpRef's compact form, which a map key never holds otherwise).
  void ForEachVisibleAt(const OpTree& tree, std::string_view key,
                        absl::FunctionRef<void(OpRef)> visit) const;
  // The id and value of such an op.
  static OpId VisibleIdOf(const OpTree& tree, OpRef ref);
  static Value VisibleValueOf(const OpTree& tree, OpRef ref);
  // The full op behind a reference, promoting a compact one.
  const Op* Resolve(OpTree& tree, OpRef ref) const;
  ListElement ToListElement(OpTree& tree, const SeqEntry& e) const;
  // The value an element's winner gives it (no counter totals), a compact winner left compact.
  static OpValue WinnerValue(const OpTree& tree, OpRef winner);
  // The object's tree with its cached sequence, built from its ops when absent and audited when
  // asked for; null for an object without ops.
  OpTree* SeqTreeOf(ObjId obj) const;
  // The op that gives `elem` its value, or null; `insert_hidden` says the inserting op is known
  // to be invisible.
  OpRef WinnerIn(const OpTree& tree, OpId elem, bool insert_hidden = false) const;
  // Keep the cached sequence right after an op was stored (`replaced`: over an equal op;
  // `newest`: its counter is above every other) and after a visible op gained a successor.
  void SeqOpInserted(OpTree& tree, const SeqOpInfo& op, bool replaced, bool newest);
  void SeqSuccAdded(OpTree& tree, OpRef ref, OpId elem);
  std::vector<Mark> MarksFor(ObjId obj, const Clock* clock) const;

  std::vector<types::ActorId> actors_;
  uint64_t max_op_ = 0;
  std::unique_ptr<OpArena> arena_;
  absl::flat_hash_map<ObjId, std::unique_ptr<OpTree>> trees_;
  // The trees in the order made; a compact run names its tree by place here.
  std::vector<OpTree*> tree_list_;
  // The tree found last, so that a run of edits to one object hashes its id once. Trees are
  // never removed one by one; a move leaves the source's cache empty.
  struct LastTree {
    OpTree* tree = nullptr;
    LastTree() = default;
    LastTree(LastTree&& other) noexcept : tree(std::exchange(other.tree, nullptr)) {}
    LastTree& operator=(LastTree&& other) noexcept {
      tree = std::exchange(other.tree, nullptr);
      return *this;
    }
  };
  mutable LastTree last_tree_;
  // The arena slot of each full op by id. Reads that promote compact ops add to it, hence
  // mutable.
  mutable IdTable full_ids_;
  CompactRuns compact_runs_;
  // The number of each live cold op by id (dead records may linger): record i of a tree is
  // numbered cold_base + i.
  IdTable cold_ids_;
  // The first number of each tree that has cold records, and the tree's place in `tree_list_`,
  // ascending by number.
  std::vector<std::pair<uint32_t, uint32_t>> cold_trees_;
  // While loading: the tree whose records are being gathered, and the store they gather in.
  OpTree* staged_tree_ = nullptr;
  ColdStore staged_cold_;
  // Cooling numbers a tree's new records from here, leaving its old numbers unused;
  // IndexCold numbers them all again from 0.
  uint32_t next_cold_base_ = 0;
  // The places of the trees given full map ops since CoolMapOps last ran, each once.
  mutable std::vector<uint32_t> warm_trees_;
  absl::flat_hash_map<OpId, ObjInfo> obj_info_;
};

// `id` with the actor index `new_index[old]`; an id with counter 0, or an index at or past the
// end of `new_index`, keeps its own.
inline OpId RenumberedId(OpId id, std::span<const uint32_t> new_index) {
  if (id.counter != 0 && id.actor_idx < new_index.size()) id.actor_idx = new_index[id.actor_idx];
  return id;
}

// True when the environment variable CRDT_SEQ_AUDIT was set to a non-empty value at start:
// every cached sequence read then checks the cache against a rebuild from the ops.
bool SeqAuditEnabled();

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_OP_SET_H_
