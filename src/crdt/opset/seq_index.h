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
// is invisible; the counts of each inner node equal the sums of its subtrees; each node's slot
// is its index among its parent's children; once `where_ready_`, `where_` holds every element's
// leaf number.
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

// How entries are stored.
struct StoredEntry {
  uint64_t counter;
  uint32_t actor_idx;
  uint32_t packed_text;
  OpRef winner;

  types::OpId Elem() const { return {counter, actor_idx}; }
  SeqEntry Entry() const { return {Elem(), winner, packed_text}; }
};

class SeqIndex {
 public:
  SeqIndex();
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
  struct Place {
    Leaf* leaf;
    int index;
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
  void InsertAt(Place place, SeqEntry entry);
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

  // Every leaf, by its number; `where_` gives each element's leaf number, once built.
  std::vector<Leaf*> leaves_;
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
