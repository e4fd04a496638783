#include "crdt/opset/tree_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <utility>
#include <vector>

#include "base/radix_sort.h"
#include "crdt/opset/op_tree.h"

namespace tavry::crdt::opset {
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

CompactKey KeyOf(const CompactOp& c, uint32_t index) {
  OpId elem = c.KeyElem(), id = c.Id();
  return {elem.counter, id.counter, elem.actor_idx, id.actor_idx, index};
}
CompactKey KeyOf(const CompactStore& store, uint32_t index) { return KeyOf(store[index], index); }

// Sorting a long history's keys costs most of its first save, so where they fit they are sorted
// by radix: in a long text each key with its index usually packs into 64 bits (PackedOrder);
// otherwise the element's counter and actor often do (ElementOrder). Either way only the element
// is sorted by radix, and the few keys of one element are then compared.
constexpr size_t kRadixFrom = 256;

// How PackedOrder packs every field of a key into one number in key order, the index lowest:
// each field in as many bits as the widest of its values takes.
class KeyPacking {
 public:
  void Add(const CompactKey& k) {
    elem_counters_ |= k.elem_counter;
    id_counters_ |= k.id_counter;
    elem_actors_ |= k.elem_actor;
    id_actors_ |= k.id_actor;
    indexes_ |= k.index;
  }
  // Fixes the widths from the keys added; false when they take more than 64 bits.
  bool Fit() {
    ec_ = std::bit_width(elem_counters_);
    ea_ = std::bit_width(elem_actors_);
    ic_ = std::bit_width(id_counters_);
    ia_ = std::bit_width(id_actors_);
    ix_ = std::bit_width(indexes_);
    return ec_ + ea_ + ic_ + ia_ + ix_ <= 64;
  }
  // REQUIRES: Fit() was true for keys that included `k`.
  uint64_t Pack(const CompactKey& k) const {
    uint64_t elem = k.elem_counter << ea_ | k.elem_actor;
    uint64_t id = k.id_counter << ia_ | k.id_actor;
    return (elem << (ic_ + ia_) | id) << ix_ | k.index;
  }
  // Sorts `packed` and gives the indexes in order.
  void Sort(std::vector<uint64_t>& packed, std::vector<uint32_t>& order) const {
    const int elem_from = ix_ + ia_ + ic_;
    base::RadixSort(packed, elem_from, elem_from + ea_ + ec_, [](uint64_t v) { return v; });
    base::SortRuns(packed, [&](uint64_t v) { return v >> elem_from; });
    const uint64_t index_mask = (uint64_t{1} << ix_) - 1;
    order.clear();
    order.reserve(packed.size());
    for (uint64_t v : packed) order.push_back(static_cast<uint32_t>(v & index_mask));
  }

 private:
  uint64_t elem_counters_ = 0, id_counters_ = 0;
  uint32_t elem_actors_ = 0, id_actors_ = 0, indexes_ = 0;
  int ec_ = 0, ea_ = 0, ic_ = 0, ia_ = 0, ix_ = 0;
};

// Packs every key into one number and sorts the numbers (see KeyPacking). False, with `order`
// untouched, when they don't fit.
bool PackedOrder(const std::vector<CompactKey>& keys, std::vector<uint32_t>& order) {
  KeyPacking packing;
  for (const CompactKey& k : keys) packing.Add(k);
  if (!packing.Fit()) return false;
  std::vector<uint64_t> packed;
  packed.reserve(keys.size());
  for (const CompactKey& k : keys) packed.push_back(packing.Pack(k));
  packing.Sort(packed, order);
  return true;
}

// The same for every record of `store`, read from it twice rather than held as keys: the first
// save of a history typed in one sitting orders a million records, whose keys would take 32
// bytes each.
bool PackedStoreOrder(const CompactStore& store, std::vector<uint32_t>& order) {
  KeyPacking packing;
  store.ForEachFrom(0, [&](const CompactOp& c, uint32_t index) {
    packing.Add(KeyOf(c, index));
    return true;
  });
  if (!packing.Fit()) return false;
  std::vector<uint64_t> packed;
  packed.reserve(store.Size());
  store.ForEachFrom(0, [&](const CompactOp& c, uint32_t index) {
    packed.push_back(packing.Pack(KeyOf(c, index)));
    return true;
  });
  packing.Sort(packed, order);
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
  base::RadixSort(keys, 0, bits, elem);
  base::SortRuns(keys, elem);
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

// Whether `fresh` new records are few enough beside `kept` ordered ones to be placed each by a
// binary search, rather than merged or sorted with them in one pass.
bool FewBeside(uint64_t fresh, uint32_t kept) {
  return fresh * static_cast<uint64_t>(std::bit_width(kept)) < kept;
}

// Inserts the records `fresh` (store indexes, in tree order) into the tree-ordered `order`,
// which holds every record below them. `key_of` gives a fresh record's key. Each finds its place
// by binary search, reading about log2(n) records, so a save after a few edits costs those reads
// and one move of the order, not a read of every record; many new ones at once are merged in one
// pass over the order instead.
template <typename FreshKey>
void SpliceCompactOrder(const CompactStore& store, const std::vector<uint32_t>& fresh,
                        FreshKey key_of, std::vector<uint32_t>& order) {
  const size_t n = order.size(), k = fresh.size();
  auto precedes = [&](const CompactKey& key, uint32_t index) { return key < KeyOf(store, index); };
  std::vector<uint32_t> at;  // the place of each fresh record among the old order
  at.reserve(k);
  if (FewBeside(k, static_cast<uint32_t>(n))) {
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

// A loaded text edited a little keeps its store's order with the few records added since placed
// in it (CompactOps::inserts) while they are at most one in this many records: a save after
// an edit then costs no order of every record, held for good.
constexpr uint32_t kStoredPerInsert = 8;

// The first store index in [lo, hi), records in tree order as stored, whose key is above `key`.
uint32_t PlaceAmongStored(const CompactStore& store, const CompactKey& key, uint32_t lo,
                          uint32_t hi) {
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (key < KeyOf(store, mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Places the records `fresh` (store indexes, in tree order) among the first `in_place` records,
// which are in tree order as stored, and the earlier `inserts`. `key_of` gives a fresh record's
// key.
template <typename FreshKey>
void SpliceInserts(const CompactStore& store, const std::vector<uint32_t>& fresh, FreshKey key_of,
                   uint32_t in_place, std::vector<CompactOps::Insert>& inserts) {
  std::vector<CompactOps::Insert> merged;
  merged.reserve(inserts.size() + fresh.size());
  size_t old = 0;
  uint32_t before = 0;
  for (uint32_t index : fresh) {
    const CompactKey& key = key_of(index);
    before = PlaceAmongStored(store, key, before, in_place);
    while (old < inserts.size() &&
           (inserts[old].before < before ||
            (inserts[old].before == before && KeyOf(store, inserts[old].index) < key))) {
      merged.push_back(inserts[old++]);
    }
    merged.push_back({before, index});
  }
  merged.insert(merged.end(), inserts.begin() + static_cast<ptrdiff_t>(old), inserts.end());
  inserts = std::move(merged);
}

// Makes `order` the tree order of the first `in_place` records, in tree order as stored, and
// `inserts`, which it empties.
void OrderWithInserts(uint32_t in_place, std::vector<CompactOps::Insert>& inserts,
                      std::vector<uint32_t>& order) {
  order.clear();
  order.reserve(in_place + inserts.size());
  uint32_t i = 0;
  for (const CompactOps::Insert& insert : inserts) {
    while (i < insert.before) order.push_back(i++);
    order.push_back(insert.index);
  }
  while (i < in_place) order.push_back(i++);
  inserts = {};
}

// Brings the compact order up to date with the store (see CompactOps::order).
void OrderCompact(CompactOps& compacts) {
  const CompactStore& store = compacts.store;
  uint32_t from = compacts.ordered, size = store.Size();
  std::vector<uint32_t>& order = compacts.order;
  std::vector<CompactOps::Insert>& inserts = compacts.inserts;
  if (order.empty() && inserts.empty()) {
    // The store's own order holds as far as its records lie in tree order, as a loaded text's
    // do. A few records past that (a loaded text edited a little) are placed in it; many are
    // sorted with the rest afresh.
    uint32_t kept = from;
    CompactKey last = from != 0 ? KeyOf(store, from - 1) : CompactKey{};
    store.ForEachFrom(from, [&](const CompactOp& c, uint32_t index) {
      CompactKey key = KeyOf(c, index);
      if (index != 0 && !(last < key)) return false;
      last = key;
      kept++;
      return true;
    });
    if (kept == size || FewBeside(size - kept, kept)) from = compacts.ordered = kept;
  }
  if (from == size) return;
  if (from == 0 && size >= kRadixFrom && PackedStoreOrder(store, order)) {
    // Out of order from the first record, as a text typed in one sitting holds them.
    compacts.ordered = size;
    return;
  }
  std::vector<CompactKey> fresh;
  fresh.reserve(size - from);
  store.ForEachFrom(from, [&](const CompactOp& c, uint32_t index) {
    fresh.push_back(KeyOf(c, index));
    return true;
  });
  bool in_store_order = std::is_sorted(fresh.begin(), fresh.end());
  std::vector<uint32_t> sorted;
  if (in_store_order) {
    sorted.resize(fresh.size());
    std::iota(sorted.begin(), sorted.end(), from);
  } else {
    sorted = TreeOrderOf(fresh);
  }
  compacts.ordered = size;
  if (from == 0) {
    order = std::move(sorted);
    return;
  }
  auto key_of = [&](uint32_t index) -> const CompactKey& { return fresh[index - from]; };
  if (order.empty()) {
    const auto in_place = static_cast<uint32_t>(from - inserts.size());
    if (inserts.size() + sorted.size() <= in_place / kStoredPerInsert &&
        FewBeside(sorted.size(), in_place)) {
      SpliceInserts(store, sorted, key_of, in_place, inserts);
      return;
    }
    OrderWithInserts(in_place, inserts, order);
  }
  SpliceCompactOrder(store, sorted, key_of, order);
}

// How many compact records ahead of the one gathered the sorted visit fetches.
constexpr uint32_t kVisitAhead = 128;
// Compact records are handed on in batches of at most this many.
constexpr size_t kVisitBatch = 512;

// Walks an object's live compact records in tree order for a sink, which gives the record to
// fill (Next), takes it (Take) and is told when a full op comes between them or the walk ends
// (Flush).
template <typename Sink>
class CompactWalk {
 public:
  CompactWalk(const CompactOps& compacts, Sink& sink)
      : store_(compacts.store),
        sink_(sink),
        order_(compacts.order),
        inserts_(compacts.inserts),
        size_(store_.Size()),
        in_place_(static_cast<uint32_t>(size_ - inserts_.size())) {}

  // Hands on the records up to the first whose key is not below `*key` (with no key, all).
  void VisitBefore(const TreeKey* key) {
    // Tree order jumps about the store: a tight loop that fetches ahead hides most misses.
    if (order_.empty()) {
      walkStore(key);
    } else {
      walk(key, [&](uint32_t at) { return order_[at]; });
    }
    sink_.Flush();
  }

 private:
  // Hands on the record just made in sink_.Next() unless it was promoted; false, handing on
  // nothing, when the walk stops before it.
  bool handOn(const TreeKey* key) {
    const CompactOp& c = sink_.Next();
    if (c.IsPromoted()) return true;
    if (key != nullptr && CompareTreeKeys(SeqKeyProbe(c.KeyElem(), c.Id()), *key) >= 0) {
      return false;
    }
    sink_.Take();
    return true;
  }
  template <typename IndexAt>
  void walk(const TreeKey* key, IndexAt index_at) {
    for (; at_ < size_; at_++) {
      if (at_ + kVisitAhead < size_) store_.Prefetch(index_at(at_ + kVisitAhead));
      reader_.Read(index_at(at_), sink_.Next());
      if (!handOn(key)) break;
    }
  }
  // The same, where tree order is the store's own but for the inserts.
  void walkStore(const TreeKey* key) {
    if (at_ < in_place_) {
      store_.ForEachFrom(at_, [&](const CompactOp& c, uint32_t index) {
        if (index == in_place_ || !visitInserts(index, key)) return false;
        sink_.Next() = c;
        if (!handOn(key)) return false;
        at_++;
        return true;
      });
    }
    if (at_ == in_place_) visitInserts(in_place_, key);
  }
  // Hands on the inserts placed before the stored record `before`; false if the walk stops.
  bool visitInserts(uint32_t before, const TreeKey* key) {
    for (; next_insert_ < inserts_.size() && inserts_[next_insert_].before == before;
         next_insert_++) {
      sink_.Next() = store_[inserts_[next_insert_].index];
      if (!handOn(key)) return false;
    }
    return true;
  }

  const CompactStore& store_;
  Sink& sink_;
  const std::vector<uint32_t>& order_;
  const std::vector<CompactOps::Insert>& inserts_;
  CompactStore::Reader reader_{store_};
  const uint32_t size_;
  const uint32_t in_place_;  // the records in tree order as stored, with no order
  uint32_t at_ = 0;          // the records handed on or passed over, in the order walked
  size_t next_insert_ = 0;
};

// Hands each record on as stored.
struct EachCompact {
  absl::FunctionRef<void(const CompactOp&, ObjId)> visit;
  ObjId obj;
  CompactOp next{};

  CompactOp& Next() { return next; }
  void Take() { visit(next, obj); }
  void Flush() {}
};

// Copies the records into batches.
class CompactBatches {
 public:
  CompactBatches(absl::FunctionRef<void(std::span<const CompactOp>, ObjId)> visit, ObjId obj)
      : visit_(visit), obj_(obj) {}

  CompactOp& Next() { return batch_[n_]; }
  void Take() {
    if (++n_ == kVisitBatch) Flush();
  }
  void Flush() {
    if (n_ > 0) visit_(std::span<const CompactOp>(batch_.data(), n_), obj_);
    n_ = 0;
  }

 private:
  absl::FunctionRef<void(std::span<const CompactOp>, ObjId)> visit_;
  ObjId obj_;
  size_t n_ = 0;
  std::array<CompactOp, kVisitBatch> batch_;
};

// Walks an object's live cold records, which lie in tree order, converting each for `visit`.
class ColdWalk {
 public:
  ColdWalk(const OpTree& tree, const ColdStore& cold, Op& scratch,
           absl::FunctionRef<void(const Op&)> visit)
      : cold_(cold),
        scratch_(scratch),
        visit_(visit),
        obj_(tree.obj),
        at_(tree.cold_live > 0 ? 0 : cold.Size()),
        end_(cold.Size()) {}

  // Hands on the records up to the first whose key is not below `*key` (with no key, all).
  void VisitBefore(const TreeKey* key) {
    // The records of one key lie together: its string is compared, and copied, once.
    uint32_t compared = UINT32_MAX, held = UINT32_MAX;
    int by_key = 0;
    for (; at_ < end_; at_++) {
      if (cold_.IsDead(at_)) continue;
      const uint32_t k = cold_.KeyIndex(at_);
      if (key != nullptr) {
        if (k != compared) {
          compared = k;
          by_key = CompareTreeKeys(MapKeyProbe(cold_.Key(at_)), MapKeyProbe(key->map_key));
          if (key->kind != KeyKind::kMap) by_key = -1;
        }
        if (by_key > 0 || (by_key == 0 && !(cold_.Id(at_) < key->id))) return;
      }
      cold_.Assign(at_, obj_, scratch_, /*key_held=*/k == held);
      held = k;
      visit_(scratch_);
    }
  }

 private:
  const ColdStore& cold_;
  Op& scratch_;
  absl::FunctionRef<void(const Op&)> visit_;
  ObjId obj_;
  uint32_t at_;
  const uint32_t end_;
};

// Cold records are map ops, which come before every compact one (a sequence op) in tree order:
// those before a full op are handed on before the compact ones before it.
template <typename Sink>
void VisitSorted(const OpTree& tree, const ColdStore& cold, Op& scratch,
                 absl::FunctionRef<void(const Op&)> visit,
                 absl::FunctionRef<void(const Op&)> visit_cold, Sink& sink) {
  if (tree.compacts) OrderCompact(*tree.compacts);
  CompactWalk<Sink> compact(tree.CompactsOrNone(), sink);
  ColdWalk colds(tree, cold, scratch, visit_cold);
  for (const Op* op : tree.ops) {
    TreeKey key = TreeKeyOf(*op);
    colds.VisitBefore(&key);
    compact.VisitBefore(&key);
    visit(*op);
  }
  colds.VisitBefore(nullptr);
  compact.VisitBefore(nullptr);
}

}  // namespace

void VisitTreeSorted(const OpTree& tree, const ColdStore& cold, Op& scratch,
                     absl::FunctionRef<void(const Op&)> visit,
                     absl::FunctionRef<void(const CompactOp&, ObjId)> visit_compact,
                     absl::FunctionRef<void(const Op&)> visit_cold) {
  EachCompact sink{visit_compact, tree.obj};
  VisitSorted(tree, cold, scratch, visit, visit_cold, sink);
}

void VisitTreeSortedBatched(
    const OpTree& tree, const ColdStore& cold, Op& scratch,
    absl::FunctionRef<void(const Op&)> visit,
    absl::FunctionRef<void(std::span<const CompactOp>, ObjId)> visit_compacts) {
  CompactBatches sink(visit_compacts, tree.obj);
  VisitSorted(tree, cold, scratch, visit, visit, sink);
}

}  // namespace tavry::crdt::opset
