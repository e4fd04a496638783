// ColumnDataIter. Included by column_data.h only.
#ifndef TAVRY_CRDT_COLSTORE_COLUMN_ITER_IMPL_H_
#define TAVRY_CRDT_COLSTORE_COLUMN_ITER_IMPL_H_

#include <algorithm>

// column_data.h includes this file at its end; the include here lets the file stand alone.
#include "crdt/colstore/column_data.h"

namespace tavry::crdt::colstore {

template <typename T>
ColumnDataIter<T>::ColumnDataIter(const ColumnData<T>* col, int64_t start, int64_t end)
    : col_(col), pos_(start), max_(end), counter_(col->counter_), next_slabs_(col->slabs_.Iter()) {
  if (col->slabs_.Len() == 0 || col->len_ == 0 || start >= end) return;
  findSlab(start);
}

// current_ points into the column's tree, not into the iterator, so copying it is enough. The
// source gives up its sums and must drop accs_ready_ with them, or it would read an empty buffer.
template <typename T>
ColumnDataIter<T>& ColumnDataIter<T>::operator=(ColumnDataIter&& o) noexcept {
  releaseAccs(false);
  col_ = o.col_;
  pos_ = o.pos_;
  max_ = o.max_;
  counter_ = o.counter_;
  slab_idx_ = o.slab_idx_;
  pre_slab_acc_ = o.pre_slab_acc_;
  pre_slab_pos_ = o.pre_slab_pos_;
  current_ = o.current_;
  next_slabs_ = o.next_slabs_;
  runs_ = std::move(o.runs_);
  run_accs_ = std::move(o.run_accs_);
  accs_ready_ = o.accs_ready_;
  o.accs_ready_ = false;
  run_idx_ = o.run_idx_;
  in_run_ = o.in_run_;
  dec_idx_ = o.dec_idx_;
  dec_len_ = o.dec_len_;
  return *this;
}

// With give_back the buffer returns to the pool for a later Take; otherwise it is freed.
// accs_ready_ has to fall with it, since accInSlab indexes run_accs_ on the strength of that flag.
template <typename T>
void ColumnDataIter<T>::releaseAccs(bool give_back) {
  if (give_back) AccBufferPool::Global().Give(std::move(run_accs_));
  run_accs_ = std::vector<Acc>();
  accs_ready_ = false;
}

template <typename T>
void ColumnDataIter<T>::decodeSlab() {
  releaseAccs(true);
  run_idx_ = 0;
  in_run_ = 0;
  if (current_ == nullptr) {
    runs_.clear();
    dec_len_ = 0;
    return;
  }
  if constexpr (kRaw) {
    dec_len_ = current_->ByteLen();
  } else {
    col_->ops_.decodeRuns(*current_, runs_);
    dec_len_ = runsLen(runs_);
  }
  dec_idx_ = 0;
}

template <typename T>
void ColumnDataIter<T>::dropSlab() {
  current_ = nullptr;
  runs_.clear();
  dec_len_ = 0;
  run_idx_ = 0;
  in_run_ = 0;
  releaseAccs(false);
}

template <typename T>
bool ColumnDataIter<T>::loadNextSlab() {
  // The slab being left joins the prefix before current_ changes: a 64-item slab starting at 128
  // puts pre_slab_pos_ at 192. After the last slab the prefix covers the whole column.
  if (current_ != nullptr) {
    pre_slab_acc_.AddAssign(current_->Acc());
    pre_slab_pos_ += current_->Len();
  }
  const Slab* next = next_slabs_.Next();
  if (next == nullptr) {
    dropSlab();
    return false;
  }
  slab_idx_ = next_slabs_.Index();
  current_ = next;
  decodeSlab();
  return true;
}

template <typename T>
bool ColumnDataIter<T>::findSlab(int64_t target) {
  std::optional<SubCursor> c = col_->find(target);
  if (!c) return false;
  enterSlab(*c);
  seekInSlab(std::clamp<int64_t>(target - pre_slab_pos_, 0, dec_len_));
  return true;
}

// Position and sum before the slab come from the cursor's weight, so a jump adds up nothing on the
// way. next_slabs_ restarts behind this slab, which keeps loadNextSlab in step.
template <typename T>
void ColumnDataIter<T>::enterSlab(const SubCursor& c) {
  slab_idx_ = c.index + 1;
  pre_slab_acc_ = c.weight.acc;
  pre_slab_pos_ = c.weight.pos;
  current_ = c.element;
  next_slabs_ = col_->slabs_.IterFromCursor(c);
  decodeSlab();
}

template <typename T>
void ColumnDataIter<T>::seekInSlab(int64_t idx) {
  dec_idx_ = idx;
  if constexpr (!kRaw) {
    if (idx >= dec_len_) {
      run_idx_ = runs_.size();
      in_run_ = 0;
      return;
    }
    // upper_bound finds the first run starting after idx; the one before it holds idx. With starts
    // 0, 3 and 10, idx 5 finds the run at 10 and steps back to the run at 3, with in_run_ 2. The
    // first run starts at 0, so there is one to step back to.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), idx,
                               [](int64_t i, const DecodedRun<T>& r) { return i < r.start; });
    run_idx_ = static_cast<size_t>(it - runs_.begin()) - 1;
    in_run_ = idx - runs_[run_idx_].start;
  }
}

// Moves n items on inside the current slab. REQUIRES: n <= dec_len_ - dec_idx_.
template <typename T>
void ColumnDataIter<T>::stepInSlab(int64_t n) {
  if constexpr (!kRaw) {
    // Runs hold at least one item each and follow each other without gaps.
    if (n == 1 && run_idx_ < runs_.size()) {
      dec_idx_++;
      // A used-up run is left at once, which keeps in_run_ below the run's count. After the last
      // run, run_idx_ equals runs_.size(), the same end state seekInSlab sets.
      if (++in_run_ == runs_[run_idx_].count) {
        run_idx_++;
        in_run_ = 0;
      }
      return;
    }
  }
  seekInSlab(dec_idx_ + n);
}

template <typename T>
std::optional<T> ColumnDataIter<T>::currentItem() const {
  if constexpr (kRaw) {
    return Bytes{current_->Bytes()[static_cast<size_t>(dec_idx_)]};
  } else {
    return runs_[run_idx_].At(in_run_);
  }
}

// A loop, since a slab can be empty, like the one a new column starts with.
template <typename T>
bool ColumnDataIter<T>::reachItems() {
  while (dec_idx_ >= dec_len_) {
    if (!loadNextSlab()) return false;
  }
  return true;
}

template <typename T>
Fetched<T> ColumnDataIter<T>::Next() {
  if (pos_ >= max_) return {};
  if (dec_idx_ >= dec_len_ && !reachItems()) return {};
  Fetched<T> out{currentItem(), true};
  stepInSlab(1);
  pos_++;
  return out;
}

// Counts the items equal to first from the current one on, joining neighbouring runs of the same
// value: one item into a run of three 7s followed by four 7s gives 2 + 4 = 6. A uniform run is
// compared once, a stepped one item by item, so 5, 7, 9 gives 1.
template <typename T>
int64_t ColumnDataIter<T>::equalStretch(const std::optional<T>& first, int64_t limit) const {
  const auto& eq = col_->ops_.EqualValue;
  int64_t count = 0;
  if constexpr (kRaw) {
    ByteView b = current_->Bytes();
    while (count < limit && eq(Bytes{b[static_cast<size_t>(dec_idx_ + count)]}, first)) count++;
  } else {
    size_t r = run_idx_;
    int64_t k = in_run_;
    while (count < limit && r < runs_.size()) {
      const DecodedRun<T>& run = runs_[r];
      if (run.Uniform()) {
        if (!eq(run.value, first)) break;
        count += std::min(run.count - k, limit - count);
      } else {
        for (; k < run.count && count < limit; k++, count++) {
          if (!eq(run.At(k), first)) return count;
        }
      }
      r++;
      k = 0;
    }
  }
  return count;
}

template <typename T>
std::optional<Run<T>> ColumnDataIter<T>::NextRun() {
  if (pos_ >= max_ || !reachItems()) return std::nullopt;
  std::optional<T> first = currentItem();
  // Both ends bound the stretch: with 10 items left in the slab and 4 in the range, it is 4 at
  // most. Equal items in the next slab come with the next call.
  int64_t count = equalStretch(first, std::min(dec_len_ - dec_idx_, max_ - pos_));
  stepInSlab(count);
  pos_ += count;
  return Run<T>{count, std::move(first)};
}

template <typename T>
void ColumnDataIter<T>::AdvanceBy(int64_t n) {
  if (n <= 0 || pos_ >= max_) return;
  // Comparing n with the distance left keeps pos_ + n from overflowing for a huge n.
  int64_t target = n > max_ - pos_ ? max_ : pos_ + n;
  // Landing exactly on the slab's end still counts as inside; the next read moves on.
  if (dec_len_ - dec_idx_ >= target - pos_) {
    seekInSlab(dec_idx_ + (target - pos_));
    pos_ = target;
    return;
  }
  seekToPos(target);
}

template <typename T>
void ColumnDataIter<T>::AdvanceTo(int64_t target) {
  if (target < pos_) throw base::Panic("ColumnDataIter.AdvanceTo: target before current position");
  AdvanceBy(target - pos_);
}

template <typename T>
void ColumnDataIter<T>::seekToPos(int64_t target) {
  if (target >= max_) {
    pos_ = max_;
    dropSlab();
    return;
  }
  findSlab(target);
  pos_ = target;
}

// Built on the first request in a slab, so plain reading does not pay for it. Entry i is the sum
// before run i and the last entry the slab's total: runs weighing 6 and 20 give 0, 6, 26.
template <typename T>
void ColumnDataIter<T>::ensureAccs() {
  if (accs_ready_) return;
  run_accs_ = AccBufferPool::Global().Take(runs_.size() + 1);
  Acc sum;
  run_accs_.push_back(sum);
  if constexpr (!kRaw) {
    for (const DecodedRun<T>& r : runs_) {
      sum.AddAssign(RunAcc(col_->ops_.packer, r, r.count));
      run_accs_.push_back(sum);
    }
  }
  accs_ready_ = true;
}

template <typename T>
Acc ColumnDataIter<T>::accInSlab() {
  ensureAccs();
  if constexpr (kRaw) {
    return Acc();
  } else {
    if (run_idx_ >= runs_.size()) return run_accs_.back();
    // The sum before this run plus the part of it already passed: in_run_ 2 in a uniform run whose
    // items weigh 5 adds 10.
    return run_accs_[run_idx_].Add(RunAcc(col_->ops_.packer, runs_[run_idx_], in_run_));
  }
}

template <typename T>
Acc ColumnDataIter<T>::CalculateAcc() {
  if (current_ == nullptr) return pre_slab_acc_;
  return pre_slab_acc_.Add(accInSlab());
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_COLUMN_ITER_IMPL_H_
