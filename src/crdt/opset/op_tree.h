// Internal to the op set: the ops of one object, where they are stored, and the cached sequence
// of a list or text.
#ifndef TAVRY_CRDT_OPSET_OP_TREE_H_
#define TAVRY_CRDT_OPSET_OP_TREE_H_

#include <absl/container/btree_set.h>
#include <absl/container/flat_hash_map.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/opset/cold_store.h"
#include "crdt/opset/compact_store.h"
#include "crdt/opset/op.h"
#include "crdt/opset/seq_index.h"

namespace tavry::crdt::opset {

// Stable storage for ops: an op never moves once placed, so trees and indexes hold pointers; the
// slot of an op dropped again goes to the next op added.
// Each op has a slot, numbered from 0 in the order added, by which an IdTable can name it in 4
// bytes rather than a hash map in 40. Chunks double from a few ops up to kChunk: a document of
// compact text ops holds only a handful of full ones, and an Op is over a hundred bytes.
class OpArena {
 public:
  // Stores a copy of `op` in a freed slot, or else in the next one, and returns the slot.
  uint32_t Add(const Op& op);
  // REQUIRES: slot < Size().
  Op* At(uint32_t slot) const {
    auto [chunk, offset] = Place(slot);
    return &chunks_[chunk][offset];
  }
  // The slots below this; freed ones among them hold the default Op.
  uint32_t Size() const { return size_; }
  // Gives a slot back, for an op dropped from the op set or kept in another form; the next Add
  // takes it.
  void Free(uint32_t slot);
  // Freed, and not taken again since. REQUIRES for At: !IsFree(slot) once ReleaseFreeChunks ran.
  bool IsFree(uint32_t slot) const { return slot < freed_.size() && freed_[slot]; }
  // The freed slots Add may take again.
  const std::vector<uint32_t>& FreeSlots() const { return free_; }
  // Gives back the memory of every chunk (but the one being filled) whose slots are all free:
  // a commit of thousands of map ops leaves that many slots free once they are kept as cold
  // records. The chunk's slots stay free and are never taken again.
  void ReleaseFreeChunks();
  // The slot of an op stored here. Logarithmic in the number of chunks.
  uint32_t SlotOf(const Op* op) const;

 private:
  static constexpr uint32_t kFirstChunk = 8;
  static constexpr uint32_t kChunk = 1024;
  // The slots before the first chunk of kChunk ops: 8 + 16 + ... + 512.
  static constexpr uint32_t kGrowing = kChunk - kFirstChunk;
  static std::pair<size_t, uint32_t> Place(uint32_t slot);
  // The slots chunk `chunk` holds.
  static uint32_t Capacity(size_t chunk);

  std::vector<std::unique_ptr<Op[]>> chunks_;
  // Each chunk's first op and first slot, by address.
  std::vector<std::pair<const Op*, uint32_t>> by_address_;
  uint32_t size_ = 0;
  // A rollback frees a few slots at a time, a commit that cools map ops many: the freed slots,
  // the last freed taken first, and a mark for each, sized once anything is freed.
  std::vector<uint32_t> free_;
  std::vector<bool> freed_;
  // How many slots of each chunk are free; a chunk given back is null in `chunks_`.
  std::vector<uint32_t> chunk_free_;
};

// The tree-order key of an op without copying its map key: lookups probe with one of these.
struct TreeKey {
  KeyKind kind;
  std::string_view map_key;
  OpId elem;
  OpId id;
};

inline TreeKey TreeKeyOf(const Op& op) {
  return {op.key.Kind(), op.key.MapKey(), op.key.ElemId(), op.id};
}
inline TreeKey MapKeyProbe(std::string_view key, OpId id = {}) {
  return {KeyKind::kMap, key, {}, id};
}
inline TreeKey SeqKeyProbe(OpId elem, OpId id = {}) { return {KeyKind::kSeq, {}, elem, id}; }

int CompareTreeKeys(const TreeKey& a, const TreeKey& b);

struct OpTreeLess {
  using is_transparent = void;
  bool operator()(const Op* a, const Op* b) const {
    return CompareTreeKeys(TreeKeyOf(*a), TreeKeyOf(*b)) < 0;
  }
  bool operator()(const Op* a, const TreeKey& b) const {
    return CompareTreeKeys(TreeKeyOf(*a), b) < 0;
  }
  bool operator()(const TreeKey& a, const Op* b) const {
    return CompareTreeKeys(a, TreeKeyOf(*b)) < 0;
  }
};

// A map key's first eight bytes as a number (zeros past its end), big-endian: where two keys'
// prefixes differ, they order the keys as their bytes do.
inline uint64_t KeyPrefix(std::string_view key) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < 8; i++) {
    prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0);
  }
  return prefix;
}

// A map key to look up among the visible ops, its prefix worked out once.
struct VisibleKey {
  explicit VisibleKey(std::string_view k) : prefix(KeyPrefix(k)), key(k) {}
  uint64_t Prefix() const { return prefix; }
  std::string_view Key() const { return key; }
  uint64_t prefix;
  std::string_view key;
};

// The visible ops under one map key, in no particular order, never none. Adding and removing
// take constant time however many there are: concurrent values under one key have no limit in a
// loaded document, and a search per op would make loading it quadratic. The key is read from the
// ops, which all have it and never move, so an index of keys holds only its prefix, by which most
// comparisons are settled without reading an op: 24 bytes a key where nearly every key has one
// value.
class VisibleOps {
 public:
  // REQUIRES: `op` is not null.
  explicit VisibleOps(Op* op) : prefix_(KeyPrefix(op->key.MapKey())), one_(op) {}

  uint64_t Prefix() const { return prefix_; }
  std::string_view Key() const { return (*begin())->key.MapKey(); }
  // REQUIRES: `op` is not held and has the key.
  void Add(Op* op);
  // Does nothing when `op` is not held. REQUIRES: !HoldsOnly(op); the entry is then dropped.
  void Remove(Op* op);
  bool HoldsOnly(const Op* op) const { return end() - begin() == 1 && *begin() == op; }

  Op* const* begin() const { return many_ ? many_->ops.data() : &one_; }
  Op* const* end() const { return many_ ? many_->ops.data() + many_->ops.size() : &one_ + 1; }

 private:
  // A list up to this long is searched; a longer one keeps `at`.
  static constexpr size_t kSearched = 16;
  struct Many {
    std::vector<Op*> ops;
    // Where each op stands in `ops`, while the list is long.
    std::unique_ptr<absl::flat_hash_map<const Op*, uint32_t>> at;
  };
  uint64_t prefix_;
  Op* one_;                     // the op, until a second one comes; never null
  std::unique_ptr<Many> many_;  // from then on, every op
};

// Orders the visible ops of a tree by their key; a VisibleKey probes.
struct VisibleKeyLess {
  using is_transparent = void;
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    if (a.Prefix() != b.Prefix()) return a.Prefix() < b.Prefix();
    return a.Key() < b.Key();
  }
};

// Two lists of map keys, each sorted and without repeats, as one such list.
std::vector<std::string> MergedKeys(std::span<const std::string_view> a,
                                    std::span<const std::string_view> b);

// The compact ops of one object, and the order of them kept between sorted visits. Only a list
// or a text has any, so a map, of which a board or a note's properties hold many, keeps none
// of this (see OpTree::compacts).
struct CompactOps {
  CompactStore store;
  uint32_t live = 0;  // records not promoted
  // The first `ordered` records (promoted ones too) in tree order, kept between sorted visits: a
  // record never changes its key or id, so only those added since are sorted and merged in.
  // Empty while that order is the store's own but for `inserts`, as a loaded document's is.
  std::vector<uint32_t> order;
  uint32_t ordered = 0;
  // While `order` is empty: the last records of the first `ordered`, which the store's own order
  // leaves out of place (a loaded text edited a little), in tree order, each with the store index
  // of the record it comes just before (the first of them for the end). The records before them
  // are in tree order as stored.
  struct Insert {
    uint32_t before;
    uint32_t index;
  };
  std::vector<Insert> inserts;

  // A copy of the records and of the order kept.
  CompactOps Copy() const;
};

// The ops of one object. Each op is held once: as a full Op in `ops`, as a live record in the
// compact store, or as a live cold record. A compact or cold op's id is held by no other op of
// the op set.
struct OpTree {
  OpTree(ObjId id, uint32_t place) : obj(id), list_place(place) {}

  using Ops = absl::btree_set<Op*, OpTreeLess>;
  ObjId obj;
  uint32_t list_place;  // in the op set's list of trees
  // The full ops in tree order.
  Ops ops;
  // The tree's cold records, in tree order, in a store of their own (null while there are
  // none), of which `cold_live` are not promoted. The op set's index of cold ids numbers record
  // i as `cold_base` + i, from the `cold_span` numbers kept for the tree (none while it has no
  // number). None is in `visible_by_key`: the current values among them are found by key in the
  // store.
  std::unique_ptr<ColdStore> cold;
  uint32_t cold_base = 0;
  uint32_t cold_span = 0;
  uint32_t cold_live = 0;
  // For each map key, its visible full ops; a key without one has no entry.
  absl::btree_set<VisibleOps, VisibleKeyLess> visible_by_key;
  // The compact ops, or null while there are none and no sequence cache has been built. Const
  // reads keep its order up to date, as they do the sequence cache.
  std::unique_ptr<CompactOps> compacts;
  // The cached sequence, or null. Kept correct op by op while `seq_irregular` is false.
  std::unique_ptr<SeqIndex> seq;
  // The ops break an assumption of the in-place upkeep (an element whose id is not above the
  // one it follows, an element before the one it follows, a repeated id): the cache is then
  // dropped on every change and rebuilt from the ops.
  bool seq_irregular = false;
  // No cold record but the last of its key holds a current value, as where no values were ever
  // set concurrently: a read of a key then looks at that record only. Promoting records keeps
  // it true.
  bool cold_last_only = false;
  // In the op set's list of trees that hold full map ops a cold record could.
  bool warm = false;
  // Those full map ops, or more: a tree is looked over for cooling only once they are enough.
  uint32_t warm_ops = 0;

  // The cold records, or an empty store while there are none.
  const ColdStore& Cold() const { return cold ? *cold : NoCold(); }
  uint32_t ColdSize() const { return cold ? cold->Size() : 0; }
  // The compact ops, or an empty set of them while there are none.
  const CompactOps& CompactsOrNone() const { return compacts ? *compacts : NoCompacts(); }
  const CompactStore& Compact() const { return CompactsOrNone().store; }
  uint32_t CompactLive() const { return CompactsOrNone().live; }
  // The compact ops, made on first use; they then stay where they are for the life of the tree.
  CompactOps& Compacts() {
    if (!compacts) MakeCompacts();
    return *compacts;
  }

  // The stored full op with this key and id, or null.
  Op* Find(const TreeKey& key) const;
  // The full ops under one map key or one sequence element, in tree order.
  template <typename F>
  void ForEachWithMapKey(std::string_view key, F&& visit) const {
    for (auto it = ops.lower_bound(MapKeyProbe(key)); it != ops.end(); ++it) {
      if (!(*it)->key.IsMap() || (*it)->key.MapKey() != key) return;
      visit(**it);
    }
  }
  template <typename F>
  void ForEachWithSeqKey(OpId elem, F&& visit) const {
    for (auto it = ops.lower_bound(SeqKeyProbe(elem)); it != ops.end(); ++it) {
      if (!(*it)->key.IsSeq() || (*it)->key.ElemId() != elem) return;
      visit(**it);
    }
  }

  // The id of a referenced op and the packed text (PackedTextOf) it shows.
  OpId IdOf(OpRef ref) const {
    return ref.IsCompact() ? compacts->store.Id(ref.index()) : ref.full()->id;
  }
  // The id of the winner of element `elem`. A compact op wins only the element it inserted, so
  // its id is the element's and its record is not read.
  OpId WinnerIdOf(OpId elem, OpRef winner) const {
    return winner.IsCompact() ? elem : winner.full()->id;
  }
  uint32_t TextOf(OpRef ref) const {
    return ref.IsCompact() ? compacts->store.Text(ref.index()) : PackedTextOf(*ref.full());
  }

  // Keep `visible_by_key` right after a map op became visible or stopped being so.
  // REQUIRES for MarkVisible: the op was not visible before.
  void MarkVisible(Op* op);
  void MarkNotVisible(Op* op);

 private:
  static const CompactOps& NoCompacts();
  static const ColdStore& NoCold();
  void MakeCompacts();
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_OP_TREE_H_
