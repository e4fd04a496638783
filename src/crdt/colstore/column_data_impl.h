// Making, loading, saving and reading ColumnData. Included by column_data.h only.
#ifndef TAVRY_CRDT_COLSTORE_COLUMN_DATA_IMPL_H_
#define TAVRY_CRDT_COLSTORE_COLUMN_DATA_IMPL_H_

// column_data.h includes this file at its end; the include here lets the file stand alone.
#include "crdt/colstore/column_data.h"

namespace tavry::crdt::colstore {

// A new column holds one empty slab, not an empty tree, since Splice looks up the slab to edit
// with find even at index 0 and throws when there is none.
template <typename T>
ColumnData<T>::ColumnData(CursorOps<T> ops) : slabs_(SlabWeighter()), ops_(ops) {
  slabs_.Push(Slab());
}

template <typename T>
ColumnData<T> InitEmptyColumnData(int64_t length, CursorOps<T> ops) {
  // Raw columns are exempt from kMaxColumnItems, but a negative length throws for them too.
  if (length < 0 || (!std::is_same_v<T, Bytes> && length > kMaxColumnItems)) {
    throw base::Panic("InitEmptyColumnData: length out of range");
  }
  ColumnData<T> col(ops);
  col.slabs_ = SpanTree(SlabWeighter());
  col.slabs_.Push(ops.InitEmpty(length));
  col.len_ = length;
  return col;
}

template <typename T>
Result<ColumnData<T>> LoadColumnData(ByteView stored, CursorOps<T> ops) {
  TAVRY_ASSIGN_OR_RETURN(Loaded loaded, ops.Load(stored));
  ColumnData<T> col(ops);
  if (loaded.slabs.empty()) return col;
  col.slabs_ = LoadSpanTree(std::move(loaded.slabs), SlabWeighter());
  col.slabs_.ShrinkToFit();
  col.len_ = loaded.count;
  return col;
}

// Empty stored bytes are not an error in themselves: with expected 5, a run-length column comes
// back as five empty items. The limits are tested here, ahead of InitEmptyColumnData, so that a
// bad count returns an error instead of reaching its Panic.
template <typename T>
Result<ColumnData<T>> LoadColumnDataUnlessEmpty(ByteView stored, int64_t expected,
                                                CursorOps<T> ops) {
  if (stored.empty()) {
    if constexpr (std::is_same_v<T, Bytes>) {
      // The metadata promises value bytes that are not there.
      if (expected > 0) return NewPackError("column length mismatch");
    } else {
      if (expected > kMaxColumnItems) return ErrColumnTooLong;
    }
    if (expected < 0) return NewPackError("column length mismatch");
    return InitEmptyColumnData(expected, ops);
  }
  TAVRY_ASSIGN_OR_RETURN(ColumnData<T> col, LoadColumnData(stored, ops));
  if (col.Len() != expected) return NewPackError("column length mismatch");
  return col;
}

template <typename T>
int64_t ColumnData<T>::ByteLen() const {
  int64_t n = 0;
  SpanTreeIter it = slabs_.Iter();
  while (const Slab* s = it.Next()) n += s->ByteLen();
  return n;
}

template <typename T>
bool ColumnData<T>::IsEmpty() const {
  if (len_ == 0) return true;
  SpanTreeIter it = slabs_.Iter();
  std::vector<DecodedRun<T>> runs;
  while (const Slab* s = it.Next()) {
    if constexpr (kRaw) {
      if (s->ByteLen() > 0) return false;  // every item is a one-byte string
    } else {
      ops_.decodeRuns(*s, runs);
      for (const DecodedRun<T>& r : runs) {
        if (!r.value) continue;
        // A run with a step holds at most one empty value.
        if (!r.Uniform() && r.count > 1) return false;
        if (!ops_.packer.IsEmpty(*r.value)) return false;
      }
    }
  }
  return true;
}

// A single slab already holds a finished encoding, so its bytes go out as they are. Several slabs
// are decoded into one encoder, because a run cut at a slab edge has to become one run again:
// three 7s ending a slab and two 7s opening the next are saved as a run of five. The bytes are
// appended; what out held before stays.
template <typename T>
void ColumnData<T>::SaveTo(Bytes& out) const {
  if (len_ == 0) return;
  if (slabs_.Len() == 1) {
    const Slab* s = slabs_.Get(0);
    if (s->ByteLen() > 0) {
      ByteView b = s->Bytes();
      out.insert(out.end(), b.begin(), b.end());
      return;
    }
    // Here the slab counts items but has no bytes, so its nulls are written as one run of len_.
    std::unique_ptr<Encoder<T>> enc = ops_.NewEncoder(true);
    enc->AppendChunk(Run<T>{len_, std::nullopt});
    enc->SaveTo(out);
    return;
  }
  SpanTreeIter it = slabs_.Iter();
  if constexpr (kRaw) {
    // Raw bytes have no runs to rejoin: the fresh encoding is the slabs' bytes in order.
    while (const Slab* s = it.Next()) out.insert(out.end(), s->Bytes().begin(), s->Bytes().end());
  } else {
    std::unique_ptr<Encoder<T>> enc = ops_.NewEncoder(true);
    std::vector<DecodedRun<T>> runs;
    while (const Slab* s = it.Next()) {
      ops_.decodeRuns(*s, runs);
      for (const DecodedRun<T>& r : runs) {
        // The run goes straight to the encoder's state and writer, so AddLen has to report its
        // items separately.
        AppendDecodedRun(enc->State(), enc->Writer(), r);
        enc->AddLen(r.count);
      }
    }
    enc->SaveTo(out);
  }
}

// A null at a valid index gives ok true with no item; an index outside the column gives ok false.
// DecodeAt takes an offset inside the slab: index 70 in a slab that starts at 64 becomes 6.
template <typename T>
Fetched<T> ColumnData<T>::Get(int64_t index) const {
  if (index < 0 || index >= len_) return {};
  if (ops_.DecodeAt != nullptr) {
    std::optional<SubCursor> c = find(index);
    if (!c) return {};
    return {ops_.DecodeAt(*c->element, index - c->weight.pos), true};
  }
  return IterRange(index, index + 1).Next();
}

// The sum is the tree's weight ahead of the slab plus the part inside it, so the earlier slabs are
// not decoded. Inside the class the bare name Acc is the member that sums the whole column, hence
// colstore::Acc() for a zero.
template <typename T>
Acc ColumnData<T>::GetAcc(int64_t index) const {
  if (index <= 0 || len_ == 0) return colstore::Acc();
  if (index >= len_) return Acc();
  std::optional<SubCursor> c = find(index);
  if (!c) return colstore::Acc();
  if (ops_.accBefore == nullptr) return c->weight.acc;
  return c->weight.acc.Add(ops_.accBefore(*c->element, index - c->weight.pos));
}

template <typename T>
std::vector<std::optional<T>> ColumnData<T>::ToSlice() const {
  std::vector<Item> out;
  const SlabWeight* w = slabs_.Weight();
  out.reserve(static_cast<size_t>(std::min(len_, w ? w->pos : 0)));
  SpanTreeIter it = slabs_.Iter();
  while (const Slab* s = it.Next()) {
    std::vector<Item> items = ops_.DecodeAll(*s);
    for (Item& i : items) out.push_back(std::move(i));
  }
  return out;
}

template <typename T>
void ColumnData<T>::All(const std::function<bool(const Item&)>& consumer) const {
  ColumnDataIter<T> it = Iter();
  for (;;) {
    Fetched<T> f = it.Next();
    if (!f.ok || !consumer(f.item)) return;
  }
}

template <typename T>
void ColumnData<T>::ForEachRun(
    const std::function<bool(int64_t count, const Item& value)>& visit) const {
  SpanTreeIter it = slabs_.Iter();
  std::vector<DecodedRun<T>> runs;
  while (const Slab* s = it.Next()) {
    ops_.decodeRuns(*s, runs);
    for (const DecodedRun<T>& r : runs) {
      if (!visit(r.count, r.value)) return;
    }
  }
}

// The bounds are clamped, so no range is an error. With 10 items, (8, 20) reads 8 and 9, (15, 20)
// becomes the empty range at 10, (7, 3) the empty one at 3, and (-5, 4) starts at 0.
template <typename T>
ColumnDataIter<T> ColumnData<T>::IterRange(int64_t start, int64_t end) const {
  end = std::min(end, len_);
  start = std::min(std::min(start, len_), end);
  return ColumnDataIter<T>(this, std::max<int64_t>(start, 0), end);
}

template <typename T>
std::vector<DecodedRun<T>> ColumnData<T>::allRuns() const {
  std::vector<DecodedRun<T>> all, runs;
  SpanTreeIter it = slabs_.Iter();
  int64_t base = 0;
  while (const Slab* s = it.Next()) {
    ops_.decodeRuns(*s, runs);
    for (DecodedRun<T>& r : runs) {
      // decodeRuns numbers from the slab's own start, while callers need column positions: the
      // first run after a slab of 64 items moves from 0 to 64.
      r.start += base;
      all.push_back(std::move(r));
    }
    base += s->Len();
  }
  return all;
}

// Items are compared, not slabs or bytes, so columns cut into slabs differently can still be
// equal.
template <typename T>
bool ColumnData<T>::Equal(const ColumnData& other) const {
  if (len_ != other.len_) return false;
  ColumnDataIter<T> a = Iter(), b = other.Iter();
  for (;;) {
    Fetched<T> x = a.Next(), y = b.Next();
    if (!x.ok || !y.ok) return x.ok == y.ok;
    if (!ops_.EqualValue(x.item, y.item)) return false;
  }
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_COLUMN_DATA_IMPL_H_
