// Splicing, null-aware splicing, filling and remapping of ColumnData. Included by column_data.h.
#ifndef TAVRY_CRDT_COLSTORE_COLUMN_EDIT_IMPL_H_
#define TAVRY_CRDT_COLSTORE_COLUMN_EDIT_IMPL_H_

// column_data.h includes this file at its end; the include here lets the file stand alone.
#include "crdt/colstore/column_data.h"

namespace tavry::crdt::colstore {

// The slab holding index is respliced, and what the deletion reaches beyond it is taken from the
// slabs that follow. With three slabs of 10, Splice(5, 20, {}) takes 5 from the first and leaves
// an overflow of 15; the second goes whole, the third loses its first 5, and len_ drops from 30 to
// 10. An index equal to len_ appends.
template <typename T>
Acc ColumnData<T>::Splice(int64_t index, int64_t del, const std::vector<T>& values) {
  if (index < 0 || index > len_) throw base::Panic("ColumnData.Splice: index out of bounds");
  if (del < 0) throw base::Panic("ColumnData.Splice: negative deletion count");
  if (values.empty() && del == 0) return colstore::Acc();
  std::optional<SubCursor> c = find(index);
  if (!c) throw base::Panic("ColumnData.Splice: no slabs");
  SpliceResult r = ops_.Splice(*c->element, index - c->weight.pos, del, values);
  len_ += r.add - r.del;
  int64_t h = c->index + static_cast<int64_t>(r.slabs.size());
  slabs_.Splice(c->index, c->index + 1, std::move(r.slabs));
  counter_++;
  // Slabs the deletion covers whole leave undecoded; only the last, partly covered one is spliced.
  for (int64_t left = r.overflow; left > 0;) {
    const Slab* s = slabs_.Get(h);
    // The deletion runs past the column's end; the rest of it is dropped.
    if (s == nullptr) break;
    if (s->Len() <= left) {
      len_ -= s->Len();
      left -= s->Len();
      // Remove comes after the last use of s, which points into the tree. The following slab moves
      // into place h, so h stays.
      slabs_.Remove(h);
      continue;
    }
    SpliceResult r2 = ops_.Splice(*s, 0, left, {});
    len_ -= r2.del;
    slabs_.Splice(h, h + 1, std::move(r2.slabs));
    break;
  }
  if (slabs_.Len() == 0) slabs_.Push(Slab());
  return c->weight.acc.Add(r.group);
}

// Rebuilds a list of runs with del items at position at replaced by values, adding the aggregates
// of the removed items to deleted. The position counts from the start of runs: a slab offset from
// SpliceNullable and spliceOneNull, a column index when spliceNullableFull passes allRuns.
template <typename T>
std::vector<Slab> ColumnData<T>::encodeSpliced(const std::vector<DecodedRun<T>>& runs, int64_t at,
                                               int64_t del, const std::vector<Item>& values,
                                               colstore::Acc* deleted) const {
  std::unique_ptr<Encoder<T>> enc = ops_.NewEncoder(false);
  SpliceRuns(
      runs, at, del,
      [&](const DecodedRun<T>& r) {
        AppendDecodedRun(enc->State(), enc->Writer(), r);
        enc->AddLen(r.count);
      },
      [&] {
        for (const Item& v : values) enc->Append(v);
      },
      [&](const DecodedRun<T>& r) { deleted->AddAssign(RunAcc(ops_.packer, r, r.count)); });
  std::vector<Slab> slabs = enc->IntoSlabs(ops_.ComputeMinMax);
  // The result takes a slab's place in the tree, so an empty outcome still yields one empty slab.
  if (slabs.empty()) slabs.emplace_back();
  return slabs;
}

// Values without a null go to Splice, as do raw ones, whose nulls are dropped. A lone null without
// a deletion has its own short path. Otherwise one slab is decoded and encoded again, unless the
// deletion leaves it: at offset 7 of a 10-item slab, del 3 stays inside and del 4 rebuilds the
// whole column.
template <typename T>
Acc ColumnData<T>::SpliceNullable(int64_t index, int64_t del, const std::vector<Item>& values) {
  if (index < 0 || index > len_) {
    throw base::Panic("ColumnData.SpliceNullable: index out of bounds");
  }
  bool has_null = std::any_of(values.begin(), values.end(), [](const Item& v) { return !v; });
  if (!has_null || kRaw) {
    std::vector<T> plain;
    plain.reserve(values.size());
    for (const Item& v : values) {
      if (v) plain.push_back(*v);
    }
    return Splice(index, del, plain);
  }
  if (del < 0) throw base::Panic("ColumnData.SpliceNullable: negative deletion count");
  if (del == 0 && values.size() == 1) return spliceOneNull(index);
  std::optional<SubCursor> c = find(index);
  if (!c) throw base::Panic("ColumnData.SpliceNullable: no slabs");
  int64_t offset = index - c->weight.pos;
  if (del > c->element->Len() - offset) return spliceNullableFull(index, del, values);
  std::vector<DecodedRun<T>> runs;
  ops_.decodeRuns(*c->element, runs);
  colstore::Acc sum;
  std::vector<Slab> slabs = encodeSpliced(runs, offset, del, values, &sum);
  slabs_.Splice(c->index, c->index + 1, std::move(slabs));
  len_ += static_cast<int64_t>(values.size()) - del;
  counter_++;
  return sum;
}

template <typename T>
Acc ColumnData<T>::spliceOneNull(int64_t index) {
  std::optional<SubCursor> c = find(index);
  if (!c) throw base::Panic("ColumnData.spliceOneNull: no slabs");
  const Slab& slab = *c->element;
  std::vector<Slab> slabs;
  // Where the null lands among nulls makes no difference, so the offset is not used: 64 nulls
  // become a run of 65.
  if (slab.Len() >= 1 && ops_.IsAllNull != nullptr && ops_.IsAllNull(slab)) {
    // A slab of nulls becomes one null run, one longer; nothing is decoded.
    std::unique_ptr<Encoder<T>> enc = ops_.NewEncoder(false);
    enc->AppendChunk(Run<T>{slab.Len() + 1, std::nullopt});
    slabs = enc->IntoSlabs(ops_.ComputeMinMax);
    if (slabs.empty()) slabs.emplace_back();
  } else {
    std::vector<DecodedRun<T>> runs;
    ops_.decodeRuns(slab, runs);
    colstore::Acc none;
    slabs = encodeSpliced(runs, index - c->weight.pos, 0, {std::nullopt}, &none);
  }
  slabs_.Splice(c->index, c->index + 1, std::move(slabs));
  len_++;
  counter_++;
  return colstore::Acc();
}

// Decodes and encodes the whole column, so the cost grows with the column, not with the edit. The
// deletion is cut to what exists: with 100 items, index 90 and del 50 remove 10.
template <typename T>
Acc ColumnData<T>::spliceNullableFull(int64_t index, int64_t del, const std::vector<Item>& values) {
  int64_t deleted = std::min(del, len_ - index);
  colstore::Acc sum;
  std::vector<Slab> slabs = encodeSpliced(allRuns(), index, deleted, values, &sum);
  replaceTree(std::move(slabs));
  len_ += static_cast<int64_t>(values.size()) - deleted;
  counter_++;
  return sum;
}

template <typename T>
void ColumnData<T>::replaceTree(std::vector<Slab> slabs) {
  slabs_ = LoadSpanTree(std::move(slabs), SlabWeighter());
  slabs_.ShrinkToFit();
}

template <typename T>
void ColumnData<T>::PushNull() {
  std::unique_ptr<Encoder<T>> enc = ops_.NewEncoder(false);
  enc->AppendNull();
  std::vector<Slab> slabs = enc->IntoSlabs(ops_.ComputeMinMax);
  if (slabs.empty()) return;
  len_++;
  counter_++;
  for (Slab& s : slabs) slabs_.Push(std::move(s));
}

// False means nothing was changed: the column had items, or count was not positive. A count over
// the limit throws before the tree is replaced.
template <typename T>
bool ColumnData<T>::FillIfEmpty(int64_t count) {
  if (len_ != 0 || count <= 0) return false;
  if (!kRaw && count > kMaxColumnItems)
    throw base::Panic("ColumnData.FillIfEmpty: count too large");
  slabs_ = SpanTree(SlabWeighter());
  slabs_.Push(ops_.InitEmpty(count));
  len_ = count;
  counter_++;
  return true;
}

// f runs once per item in column order, also inside a uniform run, and must not edit the column
// being walked. len_ is not touched, so the rebuilt tree has to hold one item for each old one.
// The tree is swapped at the end; if f throws, the column is as before.
template <typename T>
void ColumnData<T>::Remap(const std::function<Item(const Item&)>& f) {
  std::unique_ptr<Encoder<T>> enc = ops_.NewEncoder(false);
  SpanTreeIter it = slabs_.Iter();
  std::vector<DecodedRun<T>> runs;
  while (const Slab* s = it.Next()) {
    if constexpr (kRaw) {
      for (uint8_t b : s->Bytes()) enc->Append(f(Bytes{b}));
    } else {
      ops_.decodeRuns(*s, runs);
      for (const DecodedRun<T>& r : runs) {
        for (int64_t k = 0; k < r.count; k++) enc->Append(f(r.At(k)));
      }
    }
  }
  std::vector<Slab> slabs = enc->IntoSlabs(ops_.ComputeMinMax);
  if (slabs.empty()) slabs.emplace_back();
  replaceTree(std::move(slabs));
  counter_++;
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_COLUMN_EDIT_IMPL_H_
