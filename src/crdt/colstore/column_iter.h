// ColumnDataIter: reads a range of a ColumnData item by item or run by run, skips forward, and
// reports the running sum at its position.
//
//   auto it = col.IterRange(10, 20);
//   while (auto [item, ok] = it.Next(); ok) { ... }     // item: std::optional<T>, none for null
//   Acc before = it.CalculateAcc();
//
// It decodes one slab at a time, as runs (a repeat run of a million items is one entry), so
// stepping and skips inside a slab take constant or logarithmic time, moving on to the next slab
// constant time on average, and a skip beyond it one search of the span tree. Items are handed out
// as copies that stay valid for ever. REQUIRES: the column outlives the iterator and is not changed
// while it is in use (the iterator reads the tree's slabs in place). Not thread-safe; the only
// shared state, the running-sum buffer pool, is.
#ifndef TAVRY_CRDT_COLSTORE_COLUMN_ITER_H_
#define TAVRY_CRDT_COLSTORE_COLUMN_ITER_H_

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "crdt/colstore/acc_pool.h"
#include "crdt/colstore/cursor_ops.h"
#include "crdt/colstore/span_tree.h"

namespace tavry::crdt::colstore {

template <typename T>
class ColumnData;

// An item read by position: `ok` is false past the end; `item` is none for a null.
template <typename T>
struct Fetched {
  std::optional<T> item;
  bool ok = false;
};

template <typename T>
class ColumnDataIter {
 public:
  ColumnDataIter(ColumnDataIter&& other) noexcept { *this = std::move(other); }
  ColumnDataIter& operator=(ColumnDataIter&& other) noexcept;
  ColumnDataIter(const ColumnDataIter&) = delete;
  ColumnDataIter& operator=(const ColumnDataIter&) = delete;
  ~ColumnDataIter() { releaseAccs(false); }

  // The item at the position, moving one on; {none, false} at the end of the range or column.
  Fetched<T> Next();
  // The stretch of equal items from the position, inside the current slab and before the range's
  // end, moving past it; none at the end.
  std::optional<Run<T>> NextRun();
  // Moves n items on, never past the range's end.
  void AdvanceBy(int64_t n);
  // Moves on to column index `target`. Throws base::Panic for a target before the position.
  void AdvanceTo(int64_t target);
  // The sum of the aggregates of every item before the position.
  Acc CalculateAcc();
  int64_t Pos() const { return std::min(pos_, max_); }

 private:
  friend class ColumnData<T>;
  static constexpr bool kRaw = std::is_same_v<T, Bytes>;

  ColumnDataIter(const ColumnData<T>* col, int64_t start, int64_t end);

  void decodeSlab();
  // Kept out of line so that Next, which calls it once a slab, inlines into the caller's loop.
  [[gnu::noinline]] bool loadNextSlab();
  // Moves on to the next slab holding items when the current one is used up; false at the end.
  bool reachItems();
  void seekToPos(int64_t target);
  bool findSlab(int64_t target);
  void dropSlab();
  void seekInSlab(int64_t idx);
  void stepInSlab(int64_t n);
  std::optional<T> currentItem() const;
  int64_t equalStretch(const std::optional<T>& first, int64_t limit) const;
  Acc accInSlab();
  void ensureAccs();
  void releaseAccs(bool give_back);
  void enterSlab(const SubCursor& c);

  const ColumnData<T>* col_ = nullptr;
  int64_t pos_ = 0;
  int64_t max_ = 0;
  int64_t counter_ = 0;
  int64_t slab_idx_ = 0;
  Acc pre_slab_acc_;
  int64_t pre_slab_pos_ = 0;
  const Slab* current_ = nullptr;
  SpanTreeIter next_slabs_;  // the slabs after current_, from slab_idx_ on
  std::vector<DecodedRun<T>> runs_;
  std::vector<Acc> run_accs_;  // acc before each run, and the slab's total; from the pool
  bool accs_ready_ = false;
  size_t run_idx_ = 0;
  int64_t in_run_ = 0;
  int64_t dec_idx_ = 0;
  int64_t dec_len_ = 0;
};

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_COLUMN_ITER_H_
