// Stored op columns read item by item in one pass, for the loader: each column is read once,
// straight into the ops, and accepts exactly what loading it into column storage accepts (the
// reading steps of colstore's cursors). A stream only says that something is wrong; the loader then
// loads the columns the checked way, which names the fault.
//
//   ColumnStream<colstore::UInt64Packer> actors(c.FindData(kIdActor));
//   const std::optional<uint64_t>* item;
//   while (actors.Next(item) == ColumnStream<colstore::UInt64Packer>::kItem) { ... }
//   if (!actors.EndsAt(rows)) ...   // longer or shorter than the document's rows
#ifndef TAVRY_CRDT_COLUMNAR_COLUMN_STREAM_H_
#define TAVRY_CRDT_COLUMNAR_COLUMN_STREAM_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "crdt/colstore/decoded_run.h"
#include "crdt/colstore/packer.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::columnar {

enum class Streamed { kItem, kEnd, kBad };

// std::fill_n for the few items most runs of a typed history hold, without a call for each.
template <typename T>
void FillFew(T* out, size_t n, const T& value) {
  if (n > 8) {
    std::fill_n(out, n, value);
    return;
  }
  for (size_t i = 0; i < n; i++) out[i] = value;
}

// A run-length column (unsigned, signed, string or value metadata, by packer). An absent (empty)
// column gives nulls without end.
template <typename P>
class ColumnStream {
 public:
  using Item = typename P::Item;
  static constexpr Streamed kItem = Streamed::kItem;

  explicit ColumnStream(encoding::ByteView data) : data_(data) {}

  // Points `item` at the next item (valid until the next call): kEnd past the last item of a
  // stored column, kBad on bytes that loading refuses.
  Streamed Next(const std::optional<Item>*& item) {
    if (left_ == 0) {
      Streamed s = refill();
      if (s != Streamed::kItem) return s;
    }
    left_--;
    item = &value_;
    return Streamed::kItem;
  }

  // The next `n` items, as n calls of Next would give them, into `values` (left as they were
  // for a null) and `present`: a block at a time, so that a text's columns, which alternate value
  // by value, are read in tight loops. Fewer at the column's end or at bytes loading refuses;
  // Stopped() then says which.
  size_t Fill(size_t n, Item* values, bool* present) {
    size_t got = 0;
    while (got < n) {
      if (left_ > 0) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(left_, n - got));
        FillFew(present + got, k, value_.has_value());
        if (value_) FillFew(values + got, k, *value_);
        left_ -= static_cast<int64_t>(k);
        got += k;
      } else if (lit_left_ > 0 && offset_ < data_.size()) {
        got += fillLiteral(n - got, values + got, present + got);
        if (stopped_ == Streamed::kBad) return got;
      } else if (Streamed s = refill(); s != Streamed::kItem) {
        stopped_ = s;
        return got;
      }
    }
    return got;
  }
  // Why the last Fill gave fewer items than asked for: kEnd or kBad.
  Streamed Stopped() const { return stopped_; }
  // Whether the next `n` items are nulls of one run (or the column is absent). Takes no item.
  bool NullsAhead(size_t n) {
    if (left_ == 0 && lit_left_ == 0 && refill() != Streamed::kItem) return false;
    return !value_ && static_cast<uint64_t>(left_) >= n;
  }
  // Takes them, as n calls of Next would. REQUIRES: NullsAhead(n).
  void TakeNulls(size_t n) { left_ -= static_cast<int64_t>(n); }

  // The column holds exactly `rows` items, all read (an absent column holds any number).
  bool EndsAt(int64_t rows) {
    if (data_.empty()) return rows <= colstore::kMaxColumnItems;
    if (left_ != 0) return false;
    return refill() == Streamed::kEnd && index_ == rows;
  }

 private:
  // Reads the next run, or the next value of an open literal run, as rleTryNext reads them but
  // without the running sums and bounds a column keeps: most of a text's columns alternate value
  // by value.
  [[gnu::noinline]] Streamed refill() {
    if (data_.empty()) {
      left_ = INT64_MAX;
      return Streamed::kItem;
    }
    const uint8_t* end = data_.data() + data_.size();
    for (;;) {
      // The bytes end the column even inside a literal run that claims more values: loading
      // into column storage reads such a run as cut short there, so this read must too.
      if (offset_ >= data_.size()) return Streamed::kEnd;
      if (lit_left_ > 0) {
        lit_left_--;
        return readValue(1);
      }
      encoding::RunHeader h;
      if (encoding::DecodeRunHeader(data_.data() + offset_, end, &h) != encoding::LebStatus::kOk ||
          h.count > static_cast<uint64_t>(colstore::kMaxColumnItems - index_)) {
        return Streamed::kBad;
      }
      offset_ += h.size;
      const int64_t count = static_cast<int64_t>(h.count);
      switch (h.kind) {
        case encoding::RunKind::kRepeat:
          return readValue(count);
        case encoding::RunKind::kLiteral:
          lit_left_ = count - 1;
          return readValue(1);
        case encoding::RunKind::kNull:
          break;
      }
      index_ += count;
      if (count != 0) {
        value_.reset();
        left_ = count;
        return Streamed::kItem;
      }
    }
  }

  // Up to `n` values of the open literal run, as readValue(1) reads them one at a time, until the
  // run or the bytes end; stopped_ is kBad after a value loading refuses.
  size_t fillLiteral(size_t n, Item* values, bool* present) {
    const uint8_t* p = data_.data() + offset_;
    const uint8_t* end = data_.data() + data_.size();
    const size_t k = static_cast<size_t>(std::min<uint64_t>(lit_left_, n));
    size_t i = 0;
    for (; i < k && p < end; i++) {
      size_t w = 0;
      if (!P::Read(p, end, &values[i], &w)) {
        stopped_ = Streamed::kBad;
        break;
      }
      p += w;
      present[i] = true;
    }
    offset_ = static_cast<size_t>(p - data_.data());
    index_ += static_cast<int64_t>(i);
    lit_left_ -= static_cast<int64_t>(i);
    return i;
  }

  // The value at the read offset, standing for `count` items. The header before it counted the
  // items against the column's bound, so a literal run's later values stay within it.
  Streamed readValue(int64_t count) {
    Item v{};
    size_t n = 0;
    if (!P::Read(data_.data() + offset_, data_.data() + data_.size(), &v, &n)) {
      return Streamed::kBad;
    }
    offset_ += n;
    index_ += count;
    value_ = std::move(v);
    left_ = count;
    return Streamed::kItem;
  }

  encoding::ByteView data_;
  size_t offset_ = 0;
  int64_t index_ = 0;     // items read, nulls included
  int64_t lit_left_ = 0;  // values of the open literal run not read yet
  std::optional<Item> value_;
  int64_t left_ = 0;  // items of the current run still to hand out
  Streamed stopped_ = Streamed::kItem;
};

// A delta column: the running sum of the stored differences; a null leaves the sum as it was.
class DeltaStream {
 public:
  explicit DeltaStream(encoding::ByteView data) : diffs_(data) {}

  Streamed Next(std::optional<int64_t>& item) {
    const std::optional<int64_t>* diff;
    Streamed s = diffs_.Next(diff);
    if (s != Streamed::kItem) return s;
    if (*diff) {
      abs_ = static_cast<int64_t>(static_cast<uint64_t>(abs_) + static_cast<uint64_t>(**diff));
      item = abs_;
    } else {
      item.reset();
    }
    return s;
  }
  // As ColumnStream::Fill. REQUIRES: n <= kMaxFill.
  size_t Fill(size_t n, int64_t* values, bool* present) {
    int64_t diffs[kMaxFill];
    const size_t got = diffs_.Fill(n, diffs, present);
    for (size_t i = 0; i < got; i++) {
      if (!present[i]) continue;
      abs_ = static_cast<int64_t>(static_cast<uint64_t>(abs_) + static_cast<uint64_t>(diffs[i]));
      values[i] = abs_;
    }
    return got;
  }
  Streamed Stopped() const { return diffs_.Stopped(); }
  bool EndsAt(int64_t rows) { return diffs_.EndsAt(rows); }

  static constexpr size_t kMaxFill = 128;

 private:
  ColumnStream<colstore::Int64Packer> diffs_;
  int64_t abs_ = 0;
};

// A boolean column: alternating runs of false and true, false first. An absent column gives
// false without end.
class BoolStream {
 public:
  explicit BoolStream(encoding::ByteView data) : data_(data) {}

  Streamed Next(bool& item) {
    if (data_.empty()) {
      item = false;
      return Streamed::kItem;
    }
    if (left_ == 0) {
      Streamed s = nextRun();
      if (s != Streamed::kItem) return s;
    }
    left_--;
    item = value_;
    return Streamed::kItem;
  }

  // As ColumnStream::Fill, a run at a time.
  size_t Fill(size_t n, bool* values) {
    if (data_.empty()) {
      std::fill_n(values, n, false);
      return n;
    }
    size_t got = 0;
    while (got < n) {
      if (left_ == 0) {
        if (Streamed s = nextRun(); s != Streamed::kItem) {
          stopped_ = s;
          return got;
        }
      }
      const size_t k = static_cast<size_t>(std::min<uint64_t>(left_, n - got));
      FillFew(values + got, k, value_);
      left_ -= static_cast<int64_t>(k);
      got += k;
    }
    return got;
  }
  Streamed Stopped() const { return stopped_; }

  bool EndsAt(int64_t rows) {
    if (data_.empty()) return rows <= colstore::kMaxColumnItems;
    bool ignored;
    return left_ == 0 && Next(ignored) == Streamed::kEnd && index_ == rows;
  }

 private:
  // Reads runs until one holds items (the first, of false, may be empty).
  Streamed nextRun() {
    while (left_ == 0) {
      if (offset_ >= data_.size()) return Streamed::kEnd;
      uint64_t len = data_[offset_];
      size_t n = 1;
      // Most runs of a typed history are one item long: a length of one byte is read here.
      if ((len >= 0x80 &&
           encoding::DecodeBoolRun(data_.data() + offset_, data_.data() + data_.size(), &len, &n) !=
               encoding::LebStatus::kOk) ||
          len > static_cast<uint64_t>(colstore::kMaxColumnItems - index_)) {
        return Streamed::kBad;
      }
      offset_ += n;
      index_ += static_cast<int64_t>(len);
      left_ = static_cast<int64_t>(len);
      value_ = !value_;
    }
    return Streamed::kItem;
  }

  encoding::ByteView data_;
  size_t offset_ = 0;
  int64_t index_ = 0;  // items in the runs read
  int64_t left_ = 0;
  bool value_ = true;  // of the run read last: the first run is false
  Streamed stopped_ = Streamed::kItem;
};

}  // namespace tavry::crdt::columnar

#endif  // TAVRY_CRDT_COLUMNAR_COLUMN_STREAM_H_
