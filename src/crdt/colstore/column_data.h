// ColumnData: one column of a document's operation table, held as encoded slabs in a weighted
// span tree, so that it loads without building an item list, reads at any index, sums, splices,
// searches and saves back.
//
//   Result<ColumnData<uint64_t>> col = LoadColumnData(stored, UIntCursorOps());
//   Fetched<uint64_t> v = col->Get(7);                 // v.item: none for a null
//   Acc before = col->GetAcc(7);                       // running sum of the items before 7
//   for (auto it = col->IterRange(0, 100);;) { auto [item, ok] = it.Next(); if (!ok) break; }
//   col->Splice(3, 1, {42});
//   Bytes saved = col->Save();
//
// The column owns its slabs' bytes (loading copies the input). Invariants: the tree always holds
// at least one slab; Len() is the sum of the slabs' lengths, except for a raw column made of
// nulls (InitEmptyColumnData with RawCursorOps), whose single slab is empty. Stored bytes are
// untrusted: loading fails with an error, never a crash, and a column of more than
// kMaxColumnItems items (raw columns excepted) fails with ErrColumnTooLong. Caller errors (an
// index past the end of a splice) throw base::Panic and leave the column unchanged; reads never
// throw. Not thread-safe: one thread at a time, iterators included.
#ifndef TAVRY_CRDT_COLSTORE_COLUMN_DATA_H_
#define TAVRY_CRDT_COLSTORE_COLUMN_DATA_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "crdt/colstore/column_iter.h"

namespace tavry::crdt::colstore {

template <typename T>
class ColumnData {
 public:
  using Item = std::optional<T>;

  // A column with no items (one empty slab).
  explicit ColumnData(CursorOps<T> ops);
  ColumnData(ColumnData&&) = default;
  ColumnData& operator=(ColumnData&&) = default;
  ColumnData(const ColumnData&) = delete;
  ColumnData& operator=(const ColumnData&) = delete;

  int64_t Len() const { return len_; }
  int64_t ByteLen() const;
  // No value but nulls and empty values (0, false, "").
  bool IsEmpty() const;
  colstore::Acc Acc() const { return slabs_.Weight() ? slabs_.Weight()->acc : colstore::Acc(); }
  CursorOps<T> Ops() const { return ops_; }
  int64_t Counter() const { return counter_; }
  // The tree itself; changes made through it bypass Len() and Counter().
  SpanTree& Slabs() { return slabs_; }
  const SpanTree& Slabs() const { return slabs_; }

  Bytes Save() const {
    Bytes out;
    SaveTo(out);
    return out;
  }
  // Appends the column's encoding: a one-slab column's bytes as they are, else a fresh encoding.
  void SaveTo(Bytes& out) const;

  // {none, false} outside the column.
  Fetched<T> Get(int64_t index) const;
  // 0 at or before 0, the whole sum at or past the end.
  colstore::Acc GetAcc(int64_t index) const;
  std::vector<Item> ToSlice() const;
  // Hands every item in order to `consumer` until it returns false.
  void All(const std::function<bool(const Item&)>& consumer) const;
  // Each run of equal items (count and value) in order, until `visit` returns false; a run of a
  // delta column stands for its first item. Not for raw columns.
  void ForEachRun(const std::function<bool(int64_t count, const Item& value)>& visit) const;
  ColumnDataIter<T> Iter() const { return ColumnDataIter<T>(this, 0, len_); }
  // The items [start, end), both lowered to Len() (start also to end).
  ColumnDataIter<T> IterRange(int64_t start, int64_t end) const;

  // Deletes `del` items at `index` and inserts `values` there. REQUIRES: 0 <= index <= Len(),
  // del >= 0 (else base::Panic). Returns the running sum before the slab that took the change
  // plus the aggregates of the items deleted from it (run-length and boolean tables).
  colstore::Acc Splice(int64_t index, int64_t del, const std::vector<T>& values);
  colstore::Acc Push(const T& value) { return Splice(len_, 0, std::vector<T>{value}); }
  colstore::Acc Extend(const std::vector<T>& values) { return Splice(len_, 0, values); }
  // Splice with nulls among the values. In a raw column a null stores nothing and counts as no
  // item.
  colstore::Acc SpliceNullable(int64_t index, int64_t del, const std::vector<Item>& values);
  void PushNull();
  // Turns a column without items into `count` nulls; false when it has items or count <= 0.
  bool FillIfEmpty(int64_t count);

  // Passes every item through f and rebuilds the slabs from the results.
  void Remap(const std::function<Item(const Item&)>& f);
  // Item by item, with this column's EqualValue.
  bool Equal(const ColumnData& other) const;

 private:
  friend class ColumnDataIter<T>;
  template <typename U>
  friend ColumnData<U> InitEmptyColumnData(int64_t length, CursorOps<U> ops);
  template <typename U>
  friend Result<ColumnData<U>> LoadColumnData(ByteView stored, CursorOps<U> ops);

  static constexpr bool kRaw = std::is_same_v<T, Bytes>;

  // The slab holding item `index`, or the last slab.
  std::optional<SubCursor> find(int64_t index) const { return slabs_.FindItem(index); }
  // Every run of the column, positioned in the column.
  std::vector<DecodedRun<T>> allRuns() const;
  std::vector<Slab> encodeSpliced(const std::vector<DecodedRun<T>>& runs, int64_t at, int64_t del,
                                  const std::vector<Item>& values, colstore::Acc* deleted) const;
  colstore::Acc spliceOneNull(int64_t index);
  colstore::Acc spliceNullableFull(int64_t index, int64_t del, const std::vector<Item>& values);
  void replaceTree(std::vector<Slab> slabs);

  int64_t len_ = 0;
  SpanTree slabs_;
  CursorOps<T> ops_;
  int64_t counter_ = 0;
};

// An unsigned run-length column with no items.
inline ColumnData<uint64_t> NewUIntColumn() { return ColumnData<uint64_t>(UIntCursorOps()); }

// A column of `length` nulls (false values for booleans; an empty slab for raw columns).
// REQUIRES: 0 <= length, and length <= kMaxColumnItems unless raw (else base::Panic).
template <typename T>
ColumnData<T> InitEmptyColumnData(int64_t length, CursorOps<T> ops);

// The stored bytes cut into slabs; the decoding error for malformed bytes, ErrColumnTooLong for a
// column over the cap. Empty bytes give a column with no items.
template <typename T>
Result<ColumnData<T>> LoadColumnData(ByteView stored, CursorOps<T> ops);

// As LoadColumnData, checked against the expected item count ("column length mismatch", a
// PackError); empty bytes give `expected` nulls, except for a raw column that should hold bytes.
template <typename T>
Result<ColumnData<T>> LoadColumnDataUnlessEmpty(ByteView stored, int64_t expected,
                                                CursorOps<T> ops);

}  // namespace tavry::crdt::colstore

#include "crdt/colstore/column_data_impl.h"  // IWYU pragma: export
#include "crdt/colstore/column_edit_impl.h"  // IWYU pragma: export
#include "crdt/colstore/column_iter_impl.h"  // IWYU pragma: export

#endif  // TAVRY_CRDT_COLSTORE_COLUMN_DATA_H_
