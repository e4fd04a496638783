// SeqIndex: the elements of one list or text object in sequence order, visible or not, with
// counts that find the element at a visible index, and the visible index of an element, in
// O(log n). It is the op set's cached answer to "what does this sequence hold" and is kept
// correct op by op, so that a long editing session never rebuilds it.
//
//   SeqIndex seq;
//   seq.Integrate(kHeadElemId, {a_id, a_ref, 'a'});   // "a"
//   seq.Integrate(a_id, {b_id, b_ref, 'b'});          // "ab"
//   seq.VisibleAt(1).elem == b_id;                    // true
//   seq.SetWinner(a_id, OpRef(), 0);                  // "a" deleted: VisibleSize() == 1
//
// Invariants: every element appears once; an element's winner is null exactly when the element
// is invisible; runs exist only with a store, hold 1 to kMaxRun elements, and a visible element
// of a run has as winner the compact op at the run's base plus its offset; a run's visible count
// is the number of bits set in its word; the counts of each inner node equal the sums of its
// subtrees, in elements; each node's slot is its index among its parent's children; once
// `where_ready_`, `where_` holds every element's leaf number.
// Thread safety: none; the owner serialises all use.
#ifndef TAVRY_CRDT_OPSET_SEQ_INDEX_H_
#define TAVRY_CRDT_OPSET_SEQ_INDEX_H_

#include <absl/functional/function_ref.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crdt/opset/id_table.h"
#include "crdt/opset/op_ref.h"
#include "crdt/types/ids.h"

namespace tavry::crdt::opset {

struct Op;

// One element: its id (the id of the op that inserted it), the op that gives it its value (null
// when no op does) and that op's text when it is one short string without NUL bytes (up to four
// bytes, low byte first; else 0), kept so that reading a whole text does not visit every op.
// A winner whose text is not packed is a full Op.
struct SeqEntry {
  types::OpId elem{};
  OpRef winner{};
  uint32_t text = 0;
};

// Appends the entry's text: its packed text, else the string value of its full winner; nothing
// for other values.
void AppendShownText(const SeqEntry& e, std::string& out);

class CompactStore;

// How entries are stored: one element, or a run of up to kMaxRun elements of one actor with
// consecutive counters whose winners are each either null or the compact op at a common base
// index plus the element's offset (typing makes these, one insert after the other). A run keeps
// a bit per element for its visibility and reads its winners' text from the compact store.
struct StoredEntry {
  static constexpr uint32_t kMaxRun = 32;

  uint64_t counter;  // the first element's
  uint32_t actor_idx;
  // One element: its packed text. A run: bit k set when element k is visible.
  uint32_t word;
  // One element: its winner's OpRef bits. A run: base << 32 | visible count << 16 | length << 8
  // | kRunTag, a form no OpRef takes (a full one is aligned, a compact one sets bit 0).
  uint64_t ref;

  static constexpr uint64_t kRunTag = 2;
  bool IsRun() const { return (ref & 3) == kRunTag; }
  uint32_t Len() const { return IsRun() ? static_cast<uint32_t>((ref >> 8) & 0xFF) : 1; }
  uint32_t Base() const { return static_cast<uint32_t>(ref >> 32); }
  uint32_t VisibleCount() const;
  bool Holds(types::OpId id) const {
    return id.actor_idx == actor_idx && id.counter >= counter && id.counter - counter < Len();
  }
  types::OpId ElemAt(uint32_t k) const { return {counter + k, actor_idx}; }
  OpRef WinnerAt(uint32_t k) const;
  // REQUIRES: the store the run's winners are in, unless !IsRun().
  SeqEntry EntryAt(uint32_t k, const CompactStore* store) const;
};

class SeqIndex {
 public:
  // Without a store every element is held on its own; with one, elements whose winners are
  // compact ops of `store` are held in runs. REQUIRES: `store` outlives the index.
  explicit SeqIndex(const CompactStore* store = nullptr);
  ~SeqIndex();
  SeqIndex(const SeqIndex&) = delete;
  SeqIndex& operator=(const SeqIndex&) = delete;

  uint64_t Size() const { return total_; }
  uint64_t VisibleSize() const { return visible_; }
  bool Contains(types::OpId elem) const { return Find(elem).has_value(); }
  // The element's winner; null for an invisible or unknown element.
  OpRef WinnerOf(types::OpId elem) const;

  // The visible element at `index`. REQUIRES: index < VisibleSize().
  SeqEntry VisibleAt(uint64_t index) const;
  // The number of visible elements before `elem`. REQUIRES: Contains(elem).
  uint64_t VisibleBefore(types::OpId elem) const;

  // Adds `entry` after every element already held. REQUIRES: entry.elem is not held.
  void Append(SeqEntry entry);
  // Holds `entries` in the order given, built bottom up with full leaves: the same index as
  // appending them one by one, at a fraction of the cost. REQUIRES: Size() == 0 and no element
  // repeated.
  void Fill(std::span<const SeqEntry> entries);
  // Fill for entries that come a part at a time (defined below).
  class Filler;
  // Places `entry` as the replicated-growable-array order does: directly after `after` (the
  // head when zero), past every following element with a greater id. That is exact only while
  // every element's id is greater than the id of the element it was inserted after; the owner
  // checks that. Returns false, changing nothing, when `after` is neither zero nor held.
  // REQUIRES: entry.elem is not held.
  bool Integrate(types::OpId after, SeqEntry entry);
  // REQUIRES: Contains(elem).
  void SetWinner(types::OpId elem, OpRef winner, uint32_t text);

  // Appends the string values of the visible elements in order; other values add nothing.
  void AppendText(std::string& out) const;
  // Every element in order, visible or not, until `visit` returns false.
  void ForEach(absl::FunctionRef<bool(const SeqEntry&)> visit) const;
  // The visible elements from visible index `from` on, until `visit` returns false.
  void ForEachVisibleFrom(uint64_t from, absl::FunctionRef<bool(const SeqEntry&)> visit) const;

 private:
  struct Node;
  struct Leaf;
  struct Inner;
  // An element: entry `index` of `leaf`, element `off` of that entry. As a position to insert
  // at, `off` == 0 is before the entry and `off` > 0 inside it.
  struct Place {
    Leaf* leaf;
    int index;
    uint32_t off = 0;
  };

  std::optional<Place> Find(types::OpId elem) const;
  // REQUIRES: Contains(elem).
  Place Locate(types::OpId elem) const;
  Place LocateVisible(uint64_t index) const;
  // REQUIRES: index < VisibleIn(leaf).
  static Place LocateVisibleIn(Leaf* leaf, uint64_t index);
  // The number of visible elements in `leaf`.
  uint64_t VisibleIn(const Leaf* leaf) const;
  Leaf* NewLeaf();
  // `where_`, built first when it is not ready.
  IdTable& Where() const;
  // Records that `elem` is in leaf `number`; nothing while `where_` is not built, whose build
  // reads the leaves as they are then.
  void NoteLeaf(types::OpId elem, uint32_t number) {
    if (where_ready_) where_.Set(elem, number);
  }
  // Inserts at a position between two elements.
  void InsertAt(Place place, SeqEntry entry);
  // Appends `entry` to run or element `e` when it is the element after them and its winner fits
  // the run; returns whether it did.
  bool Extend(StoredEntry& e, const SeqEntry& entry) const;
  // The base a run needs for `winner` to be its element `k`: kAnyBase for null; none when no run
  // can hold it. A compact winner's text is the store's, so a run reads it back from there.
  static constexpr uint64_t kAnyBase = UINT64_MAX;
  static std::optional<uint64_t> RunBase(OpRef winner, uint32_t k);
  // Makes room for one more entry in the leaf of `place` (an entry when `at_entry`, else a
  // position between entries); returns where that place is now.
  Place MakeRoom(Place place, bool at_entry);
  // Cuts the run at `place` (0 < off < Len()) in two; returns the position between them.
  Place CutRun(Place place);
  // Moves the entries from `cut` on to a new leaf after `leaf`; returns it.
  Leaf* SplitLeaf(Leaf* leaf, int cut);
  void SplitInner(Inner* inner);
  void InsertChild(Node* left, Node* right, uint64_t right_total, uint64_t right_visible);
  void AddCounts(Leaf* leaf, uint64_t total_delta, uint64_t visible_delta);
  // Hangs `level` (nodes in order with their counts) under new inner nodes; returns those.
  struct Counted {
    Node* node;
    uint64_t total;
    uint64_t visible;
  };
  static std::vector<Counted> BuildParents(const std::vector<Counted>& level);

 public:
  // Add each part in order, then Finish once. REQUIRES: the index is empty and nothing else
  // uses it until Finish.
  class Filler {
   public:
    explicit Filler(SeqIndex& seq);
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;
    void Add(std::span<const SeqEntry> entries);
    void Finish();

   private:
    // Counts the leaf being filled into the level of leaves.
    void Close();

    SeqIndex& seq_;
    Leaf* leaf_;
    std::vector<Counted> level_;
  };

 private:
  // Every leaf, by its number; `where_` gives each element's leaf number, once built.
  std::vector<Leaf*> leaves_;
  const CompactStore* store_;
  mutable IdTable where_;
  mutable bool where_ready_ = true;
  Node* root_;
  Leaf* first_;
  // Where the last element was found or placed; leaves are never freed before the index, and a
  // stale place is checked before use.
  mutable Place finger_{nullptr, 0};
  // The leaf last found by visible index, and the number of visible elements before it; null
  // once the count before it may have changed.
  struct SeenLeaf {
    Leaf* leaf;
    uint64_t visible_before;
  };
  mutable SeenLeaf seen_{nullptr, 0};
  uint64_t total_ = 0;
  uint64_t visible_ = 0;
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_SEQ_INDEX_H_
