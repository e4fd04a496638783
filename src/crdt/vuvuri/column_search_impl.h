// Seeking, scoping, finding and comparing. Included by column_data.h only.
#ifndef TAVRY_CRDT_VUVURI_COLUMN_SEARCH_IMPL_H_
#define TAVRY_CRDT_VUVURI_COLUMN_SEARCH_IMPL_H_

// column_data.h includes this file at its end; the include here lets the file stand alone.
#include "crdt/vuvuri/column_data.h"

namespace tavry::crdt::vuvuri {

template <typename T>
std::optional<T> ColumnDataIter<T>::firstItemOf(const Slab& slab) const {
  const CursorOps<T>& ops = col_->ops_;
  // Without a DecodeFirst entry the whole slab is decoded for one item. In that case none stands
  // for an empty slab as well as for a null first item.
  if (ops.DecodeFirst != nullptr) return ops.DecodeFirst(slab);
  std::vector<std::optional<T>> all = ops.DecodeAll(slab);
  return all.empty() ? std::nullopt : all.front();
}

// Finds a later slab from which SeekToValue can scan without missing a match; none means scanning
// on from the present position. It only reads the tree and does not move the iterator.
template <typename T>
std::optional<int64_t> ColumnDataIter<T>::binarySearchForSlab(const std::optional<T>& value,
                                                              int64_t end) {
  const SpanTree& tree = col_->slabs_;
  const auto& cmp = col_->ops_.CompareValue;
  int64_t lo0 = std::max<int64_t>(slab_idx_ - 1, 0);
  const Slab* next = tree.Get(slab_idx_);
  if (next == nullptr || next->Len() == 0) return std::nullopt;
  // If the next slab already starts at or above the value, the first match can't lie beyond that
  // slab's start, so there is nothing to skip.
  if (cmp(firstItemOf(*next), value) >= 0) return std::nullopt;
  std::optional<SubCursor> at_end = tree.FindItem(end);
  if (!at_end) return std::nullopt;
  int64_t lo = lo0, hi = at_end->index;
  int64_t mid = (lo + hi + 1) / 2;
  // Past its starting slab, lo only moves to slabs whose first item is below the value, so no
  // match is skipped. With lo 2 and hi 7, mid is 5; if slab 5 starts below the value and slab 6
  // does not, lo ends at 5. A null first item lowers hi, which can only shorten the skip.
  while (lo < mid && mid < hi) {
    const Slab* s = tree.Get(mid);
    if (s == nullptr) break;
    std::optional<T> first = firstItemOf(*s);
    if (first && cmp(first, value) < 0) {
      lo = mid;
    } else {
      hi = mid;
    }
    mid = (lo + hi + 1) / 2;
  }
  if (lo == lo0) return std::nullopt;
  return lo;
}

template <typename T>
void ColumnDataIter<T>::resetToSlabIndex(int64_t idx) {
  std::optional<SubCursor> c = col_->slabs_.GetCursor(idx);
  if (!c) return;
  enterSlab(*c);
  pos_ = pre_slab_pos_;
}

// Leaves the iterator at the start of the stretch found, or where the scan stopped if there was
// none. A start before the position is ignored. In an ordered column 1, 3, 3, 5, seeking 3 gives
// (1, 3) and seeking 4 gives (3, 3).
template <typename T>
std::pair<int64_t, int64_t> ColumnDataIter<T>::SeekToValue(const std::optional<T>& value,
                                                           int64_t start, int64_t end) {
  const CursorOps<T>& ops = col_->ops_;
  end = std::min(end, max_);
  if (start > pos_) AdvanceTo(start);
  if (ops.CompareValue != nullptr && pos_ < end) {
    if (std::optional<int64_t> idx = binarySearchForSlab(value, end)) resetToSlabIndex(*idx);
  }
  int64_t first = -1, run_end = pos_;
  while (pos_ < end) {
    if (dec_idx_ >= dec_len_) {
      if (!loadNextSlab()) break;
      continue;
    }
    std::optional<T> item = currentItem();
    int c = ops.CompareValue != nullptr ? ops.CompareValue(item, value)
                                        : (ops.EqualValue(item, value) ? 0 : 1);
    if (c == 0) {
      // An ordered column can stop at the first greater item; one compared by equality must pass
      // over differing items until a match has been seen, and then stops at the next difference.
      if (first < 0) first = pos_;
    } else if (c > 0 && (ops.CompareValue != nullptr || first >= 0)) {
      break;
    }
    // A run of one value is taken whole.
    int64_t step = 1;
    if constexpr (!kRaw) {
      // Capped at end, so a run that crosses it is counted only up to there.
      if (runs_[run_idx_].Uniform()) step = std::min(runs_[run_idx_].count - in_run_, end - pos_);
    }
    stepInSlab(step);
    pos_ += step;
    if (c == 0) run_end = pos_;
  }
  if (first < 0) return {pos_, pos_};
  // The scan has run past the stretch, so go back to its first item.
  if (first != pos_) seekToPos(first);
  return {first, run_end};
}

template <typename T>
std::pair<int64_t, int64_t> ColumnData<T>::ScopeToValue(const Item& value, int64_t start,
                                                        int64_t end) const {
  end = std::min(len_, end);
  if (start >= end) return {start, start};
  return IterRange(start, end).SeekToValue(value, start, end);
}

template <typename T>
bool PositionSeq<T>::acceptsSpan(const SlabWeight& w) const {
  // An exact search needs lo_ within the slab's min and max. A range search is half-open: a slab
  // of 5 to 9 passes for [9, 12) but not for [1, 5).
  if (exact_) return lo_.IsSome() && !lo_.Less(w.min) && !w.max.Less(lo_);
  return !w.max.Less(lo_) && w.min.Less(hi_);
}

template <typename T>
bool PositionSeq<T>::acceptsItem(Agg a) const {
  if (exact_) return a.Equal(lo_) && lo_.IsSome();
  return !a.Less(lo_) && a.Less(hi_);
}

template <typename T>
void PositionSeq<T>::ForEach(const std::function<bool(int64_t)>& visit) const {
  if constexpr (std::is_same_v<T, Bytes>) {
    (void)visit;  // raw items have no aggregate: nothing is ever found
  } else {
    auto walk = col_->slabs_.IterWhere(
        [this](const SlabWeight&, const SlabWeight& own) { return acceptsSpan(own); });
    std::vector<DecodedRun<T>> runs;
    const Packer<T>& packer = col_->ops_.packer;
    while (std::optional<SubCursor> c = walk.Next()) {
      col_->ops_.decodeRuns(*c->element, runs);
      for (const DecodedRun<T>& r : runs) {
        if (!r.value) continue;
        for (int64_t k = 0; k < r.count; k++) {
          bool hit = acceptsItem(packer.ItemAgg(*r.At(k)));
          // The items of a uniform run share one aggregate, so a single miss rules out the rest.
          if (r.Uniform() && !hit) break;
          // The column index is the slab's position plus the run's start plus the offset, as 100 +
          // 4 + 2 = 106. A false from visit ends the whole walk, not just this slab.
          if (hit && !visit(c->weight.pos + r.start + k)) return;
        }
      }
    }
  }
}

// Compares items rather than slabs, so columns holding the same items in differently divided slabs
// are equal.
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

}  // namespace tavry::crdt::vuvuri

#endif  // TAVRY_CRDT_VUVURI_COLUMN_SEARCH_IMPL_H_
