// IdTable: a map from op ids to 32-bit numbers that costs about 4 bytes an id while an actor's
// counters run densely, as typing and loading make them, and a bounded amount per id however
// sparse or hostile the counters are.
//
//   IdTable table;
//   table.Set({5, 1}, 7);
//   table.Get({5, 1}) == 7;                   // true
//   table.Get({6, 1}) == IdTable::kNone;      // true
//
// Ids are grouped in pages of kPageSize counters of one actor. A page holds a sorted list of
// its ids until it has kDenseAt of them, then one array indexed by counter: a page is only made
// for a counter actually set, so no table is ever sized by a counter the input claims. An id in
// a page of its own costs one hash slot of 40 bytes (under 100 with the table's slack).
// Thread safety: none; even Get updates a cache, so the owner serialises all use.
#ifndef TAVRY_CRDT_OPSET_ID_TABLE_H_
#define TAVRY_CRDT_OPSET_ID_TABLE_H_

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <utility>

#include "crdt/types/ids.h"

namespace tavry::crdt::opset {

class IdTable {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr int kPageBits = 10;
  static constexpr uint64_t kPageSize = uint64_t{1} << kPageBits;
  static constexpr size_t kDenseAt = 256;

  IdTable() = default;
  // A moved-from table is empty and its cache names none of the pages it gave away.
  IdTable(IdTable&& other) noexcept { *this = std::move(other); }
  IdTable& operator=(IdTable&& other) noexcept;
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  // Sets or replaces the number of `id`. REQUIRES: value != kNone.
  void Set(types::OpId id, uint32_t value);
  // The number of `id`, or kNone when it was never set or was erased since.
  uint32_t Get(types::OpId id) const;
  // Forgets `id`; does nothing when it is not set.
  void Erase(types::OpId id);
  // Forgets every id.
  void Clear() { *this = IdTable(); }
  // The number of ids set.
  size_t Size() const { return size_; }
  // The number of pages held as arrays; for tests of the memory bound.
  size_t DensePages() const { return dense_pages_; }

 private:
  struct PageKey {
    uint32_t actor_idx;
    uint64_t page;
    friend bool operator==(const PageKey&, const PageKey&) = default;
    template <typename H>
    friend H AbslHashValue(H h, const PageKey& k) {
      return H::combine(std::move(h), k.page, k.actor_idx);
    }
  };
  // One vector serves both forms, so that a page of one id needs no allocation of its own:
  // sparse, it holds (offset in the page << 32 | number), sorted, fewer than kDenseAt of them;
  // dense, it holds kDenseWords words of two numbers each (kNone where unset), low half first.
  struct Page {
    absl::InlinedVector<uint64_t, 1> words;
    bool Dense() const { return words.size() == kDenseWords; }
  };
  static constexpr size_t kDenseWords = kPageSize / 2;
  static_assert(kDenseAt < kDenseWords);
  // The cost of a page holding one id, hash slack aside.
  static_assert(sizeof(PageKey) + sizeof(Page) <= 40);

  static PageKey KeyOf(types::OpId id) { return {id.actor_idx, id.counter >> kPageBits}; }
  // The page of `key`, or null. Repeated lookups of one page hash nothing.
  Page* FindPage(PageKey key) const;
  // Returns true when `id` is new.
  static bool SetIn(Page& page, uint32_t offset, uint32_t value);
  static void MakeDense(Page& page);

  absl::flat_hash_map<PageKey, Page> pages_;
  // The page found or added last; adding a page may move the others, so it is then replaced.
  mutable PageKey cached_key_{};
  mutable Page* cached_ = nullptr;
  size_t size_ = 0;
  size_t dense_pages_ = 0;
};

}  // namespace tavry::crdt::opset

#endif  // TAVRY_CRDT_OPSET_ID_TABLE_H_
