// Encoder states: they turn a stream of items, or of runs of equal items, into the runs a
// SlabWriter records, holding back what they have seen until its run form is known.
//
//   RleState<uint64_t> state(EqualValues<uint64_t>);
//   SlabWriter<uint64_t> w(PackerOf<UInt64Packer>(), 64, false);
//   state.Append(w, 1); state.Append(w, 2); state.Append(w, 2);
//   state.Flush(w);                     // literal [1], then a repeat run of two 2s
//
// RleState: run-length columns (and the differences of delta columns); DeltaEncState: delta
// columns (Append takes absolute values, AppendChunk runs of differences); BoolState: boolean
// columns (a null counts as false); RawEncState: raw bytes. A state holds at most one pending run
// or literal run and copies the values it keeps. Not thread-safe.
#ifndef TAVRY_CRDT_COLSTORE_ENCODER_STATE_H_
#define TAVRY_CRDT_COLSTORE_ENCODER_STATE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "base/panic.h"
#include "crdt/colstore/agg.h"
#include "crdt/colstore/slab_writer.h"

namespace tavry::crdt::colstore {

template <typename T>
bool EqualValues(const T& a, const T& b) {
  return a == b;
}

template <typename T>
class EncoderState {
 public:
  virtual ~EncoderState() = default;
  // Takes one item (none for a null); returns the number of items it counts for.
  virtual int64_t Append(SlabWriter<T>& w, const std::optional<T>& item) = 0;
  // Takes run.count items equal to run.value.
  virtual int64_t AppendChunk(SlabWriter<T>& w, const Run<T>& run) = 0;
  // Writes everything pending.
  virtual void Flush(SlabWriter<T>& w) = 0;
  // Nothing but nulls or empty values is pending.
  virtual bool IsEmpty() const = 0;
};

template <typename T>
class RleState final : public EncoderState<T> {
 public:
  using Equal = bool (*)(const T&, const T&);
  explicit RleState(Equal equal = EqualValues<T>) : equal_(equal) {
    lit_run_.reserve(kLiteralAtOnce);  // so that a splice's literal stretches never grow it
  }

  int64_t Append(SlabWriter<T>& w, const std::optional<T>& item) override {
    AppendChunk(w, Run<T>{1, item});
    return 1;
  }
  int64_t AppendChunk(SlabWriter<T>& w, const Run<T>& run) override;
  void Flush(SlabWriter<T>& w) override;
  bool IsEmpty() const override {
    return kind_ == kEmpty || ((kind_ == kLone || kind_ == kPending) && !value_);
  }

 private:
  enum Kind { kEmpty, kLone, kPending, kLiteral };

  bool valuesEqual(const std::optional<T>& a, const std::optional<T>& b) const {
    if (!a || !b) return !a && !b;
    return equal_(*a, *b);
  }
  void fromRun(const Run<T>& run) {
    kind_ = run.count == 1 ? kLone : kPending;
    value_ = run.value;
    count_ = run.count;
  }
  void flushSingle(SlabWriter<T>& w) {
    if (!value_) {
      w.FlushNull(1);
    } else {
      w.FlushLitRun(std::span<const T>(&*value_, 1));
    }
  }
  void flushRunValues(SlabWriter<T>& w) {
    if (!value_) {
      w.FlushNull(count_);
    } else if (count_ != 1) {
      w.FlushRun(count_, *value_);
    } else {
      w.FlushLitRun(std::span<const T>(&*value_, 1));
    }
  }
  void flushLiteral(SlabWriter<T>& w, bool with_current) {
    if (with_current) lit_run_.push_back(std::move(*current_));
    w.FlushLitRun(lit_run_);
    lit_run_.clear();
    current_.reset();
  }

  static constexpr size_t kLiteralAtOnce = 64;

  Kind kind_ = kEmpty;
  std::optional<T> value_;
  int64_t count_ = 0;
  std::vector<T> lit_run_;
  std::optional<T> current_;
  Equal equal_;
};

class DeltaEncState final : public EncoderState<int64_t> {
 public:
  int64_t Append(SlabWriter<int64_t>& w, const std::optional<int64_t>& item) override;
  int64_t AppendChunk(SlabWriter<int64_t>& w, const Run<int64_t>& run) override;
  void Flush(SlabWriter<int64_t>& w) override { rle_.Flush(w); }
  bool IsEmpty() const override { return rle_.IsEmpty(); }

  int64_t abs = 0;  // the absolute value reached by everything appended; kept across Flush

 private:
  RleState<int64_t> rle_;
};

// Boolean runs. The first run written is always false (empty when the column starts with true).
// A Flush resets the open run to false, so a stream that went on after it would lose the
// alternation of its runs: items after a Flush throw base::Panic.
class BoolState final : public EncoderState<bool> {
 public:
  int64_t Append(SlabWriter<bool>& w, const std::optional<bool>& item) override {
    AppendChunk(w, Run<bool>{1, item.value_or(false)});
    return 1;
  }
  int64_t AppendChunk(SlabWriter<bool>& w, const Run<bool>& run) override;
  void Flush(SlabWriter<bool>& w) override;
  bool IsEmpty() const override { return !value || count == 0; }

  bool value = false;
  int64_t count = 0;
  bool flushed = false;

 private:
  bool ended_ = false;  // Flush has written the open run
};

class RawEncState final : public EncoderState<Bytes> {
 public:
  int64_t Append(SlabWriter<Bytes>& w, const std::optional<Bytes>& item) override {
    if (!item) return 0;
    w.FlushBytes(*item);
    return static_cast<int64_t>(item->size());
  }
  int64_t AppendChunk(SlabWriter<Bytes>& w, const Run<Bytes>& run) override {
    if (!run.value) return 0;
    for (int64_t i = 0; i < run.count; i++) w.FlushBytes(*run.value);
    return static_cast<int64_t>(run.value->size()) * run.count;
  }
  void Flush(SlabWriter<Bytes>&) override {}
  bool IsEmpty() const override { return true; }
};

// ---- implementation ----

template <typename T>
int64_t RleState<T>::AppendChunk(SlabWriter<T>& w, const Run<T>& run) {
  const std::optional<T>& v = run.value;
  int64_t n = run.count;
  switch (kind_) {
    case kEmpty:
      fromRun(run);
      break;
    case kLone:
      if (valuesEqual(value_, v)) {
        kind_ = kPending;
        count_ = n + 1;
      } else if (value_ && v && n == 1) {
        kind_ = kLiteral;
        lit_run_.push_back(std::move(*value_));
        value_.reset();
        current_ = v;
      } else {
        flushSingle(w);
        fromRun(run);
      }
      break;
    case kPending:
      if (valuesEqual(value_, v)) {
        count_ += n;
      } else {
        flushRunValues(w);
        fromRun(run);
      }
      break;
    case kLiteral:
      if (valuesEqual(current_, v)) {
        flushLiteral(w, false);
        kind_ = kPending;
        value_ = v;
        count_ = n + 1;
      } else if (n == 1 && v) {
        lit_run_.push_back(std::move(*current_));
        current_ = v;
      } else {
        flushLiteral(w, true);
        fromRun(run);
      }
      break;
  }
  return n;
}

template <typename T>
void RleState<T>::Flush(SlabWriter<T>& w) {
  switch (kind_) {
    case kEmpty:
      break;
    case kLone:
      flushSingle(w);
      break;
    case kPending:
      flushRunValues(w);
      break;
    case kLiteral:
      flushLiteral(w, true);
      break;
  }
  kind_ = kEmpty;
  value_.reset();
  current_.reset();
  count_ = 0;
  lit_run_.clear();
}

}  // namespace tavry::crdt::colstore

#endif  // TAVRY_CRDT_COLSTORE_ENCODER_STATE_H_
