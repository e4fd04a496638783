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
#ifndef TAVRY_CRDT_VUVURI_COLUMN_ITER_H_
#define TAVRY_CRDT_VUVURI_COLUMN_ITER_H_

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "crdt/vuvuri/acc_pool.h"
#include "crdt/vuvuri/cursor_ops.h"
#include "crdt/vuvuri/span_tree.h"

namespace tavry::crdt::vuvuri {

template <typename T>
class ColumnData;

// An item read by position: `ok` is false past the end; `item` is none for a null.
template <typename T>
struct Fetched {
  std::optional<T> item;
  bool ok = false;
};

template <typename T>
class ColGroupIter;
template <typename T>
class ColAccIter;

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
  // The length of that stretch without moving; 0 at the end of a slab.
  int64_t RunCount() const;
  // Moves n items on, never past the range's end.
  void AdvanceBy(int64_t n);
  // Moves on to column index `target`. Throws base::Panic for a target before the position.
  void AdvanceTo(int64_t target);
  // Sets the range's end to `end`, moves to `start`, then Next. Throws base::Panic for a start
  // before the position.
  Fetched<T> ShiftNext(int64_t start, int64_t end);
  // The sum of the aggregates of every item before the position.
  Acc CalculateAcc();
  // Moves on until that sum has grown by at least n (or the range ends); returns items passed.
  int64_t AdvanceAccBy(Acc n);
  int64_t Pos() const { return std::min(pos_, max_); }

  // The first stretch of items equal to `value` inside [start, end) and the range, as
  // [first, run_end); (p, p) when there is none. Ordered tables (with CompareValue) take the
  // column as sorted ascending and skip slabs by bisection.
  std::pair<int64_t, int64_t> SeekToValue(const std::optional<T>& value, int64_t start,
                                          int64_t end);

  ColGroupIter<T> WithAcc() { return ColGroupIter<T>(this); }
  ColAccIter<T> AsAcc() { return ColAccIter<T>(this); }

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
  std::optional<int64_t> binarySearchForSlab(const std::optional<T>& value, int64_t end);
  void resetToSlabIndex(int64_t idx);
  std::optional<T> firstItemOf(const Slab& slab) const;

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

// An item with its column index and the running sum before it.
template <typename T>
struct ColGroupItem {
  Acc acc;
  int64_t pos = 0;
  std::optional<T> item;

  // The running sum after the item.
  Acc NextAcc(const Packer<T>& packer) const {
    return item ? acc.AddAgg(packer.ItemAgg(*item)) : acc;
  }
};

// A view over an iterator that yields items with their running sums; moves that iterator.
template <typename T>
class ColGroupIter {
 public:
  explicit ColGroupIter(ColumnDataIter<T>* iter) : iter_(iter) {}
  std::optional<ColGroupItem<T>> Next() {
    Acc acc = iter_->CalculateAcc();
    int64_t p = iter_->Pos();
    Fetched<T> f = iter_->Next();
    if (!f.ok) return std::nullopt;
    return ColGroupItem<T>{acc, p, std::move(f.item)};
  }
  std::optional<ColGroupItem<T>> ShiftAcc(Acc n) {
    iter_->AdvanceAccBy(n);
    return Next();
  }
  void AdvanceBy(int64_t n) { iter_->AdvanceBy(n); }
  int64_t RunCount() const { return iter_->RunCount(); }
  Acc GetAcc() { return iter_->CalculateAcc(); }

 private:
  ColumnDataIter<T>* iter_;
};

// A view over an iterator that yields the running sum after each item; moves that iterator.
template <typename T>
class ColAccIter {
 public:
  explicit ColAccIter(ColumnDataIter<T>* iter) : iter_(iter) {}
  std::optional<Acc> Next() {
    if (!iter_->Next().ok) return std::nullopt;
    return iter_->CalculateAcc();
  }
  std::optional<Acc> ShiftNext(int64_t start, int64_t end) {
    if (!iter_->ShiftNext(start, end).ok) return std::nullopt;
    return iter_->CalculateAcc();
  }

 private:
  ColumnDataIter<T>* iter_;
};

}  // namespace tavry::crdt::vuvuri

#endif  // TAVRY_CRDT_VUVURI_COLUMN_ITER_H_
