// Run-length columns of the document format: streaming encoder and decoder.
//
//   auto enc = NewRLEEncoderUint64();
//   enc.AppendValue(1); enc.AppendValue(1); enc.AppendNull();
//   Bytes col = enc.Finish();                       // 02 01 00 01
//   auto dec = NewRLEDecoderUint64(col);
//   Result<std::optional<uint64_t>> item = dec.Next();   // 1; a null is std::nullopt
//
// The format is described in runs.h. The encoder writes its canonical form; the decoder accepts any
// sequence of runs, and past the end of the data it keeps giving nulls.
#ifndef TAVRY_CRDT_ENCODING_RLE_H_
#define TAVRY_CRDT_ENCODING_RLE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "crdt/encoding/leb128.h"
#include "crdt/encoding/runs.h"

namespace tavry::crdt::encoding {

void AppendStringValue(Bytes& out, const std::string& value);

// Turns items into a run-length column. Used by one thread; not used again after Finish, and
// nothing is appended after Flush until Clear. Copyable: a copy carries on from where the
// original stood.
template <typename T>
class RLEEncoder {
 public:
  using Writer = void (*)(Bytes&, const T&);

  explicit RLEEncoder(Writer encode) : encode_(encode) {}
  // Numbers written as LEB128, unsigned or signed as T is, without a call through a pointer.
  RLEEncoder() requires std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>
  = default;

  void AppendValue(const T& value) {
    // The two common cases inline: a repeat run going on, a literal run going on.
    if (kind_ == Kind::kRepeatRun) {
      if (value_ == value) {
        count_++;
        return;
      }
    } else if (kind_ == Kind::kLiteralRun && !(value_ == value)) {
      addLiteral(value_);
      value_ = value;
      return;
    }
    appendValue(value);
  }
  void AppendNull() {
    if (kind_ == Kind::kNullRun || kind_ == Kind::kInitialNullRun) {
      count_++;
      return;
    }
    appendNull();
  }
  // The same as `count` calls of AppendValue(value) or of AppendNull().
  void AppendValues(const T& value, uint64_t count);
  void AppendNulls(uint64_t count);
  // The same as `pairs` times AppendValue(a) then AppendValue(b): a column whose items alternate
  // (a typed history's inserts and deletes) written a stretch at a time. REQUIRES: pairs < 2^62.
  void AppendPairs(const T& a, const T& b, uint64_t pairs);
  // A null when `is_null` (the value is then ignored), else the value.
  void Append(const T& value, bool is_null) { is_null ? AppendNull() : AppendValue(value); }
  // Writes what is pending and returns every byte written.
  Bytes Finish();
  // Writes what is pending and views every byte written, valid until the next call.
  ByteView Flush();
  // Starts again as a fresh encoder, keeping the memory of its buffers: a writer of many small
  // columns allocates once.
  void Clear();
  // Makes room for `bytes` bytes of output, so that a column whose size is foreseen grows once.
  void Reserve(size_t bytes) { buf_.reserve(bytes); }

 private:
  enum class Kind { kEmpty, kInitialNullRun, kNullRun, kLoneValue, kRepeatRun, kLiteralRun };

  void appendValue(const T& value);
  void appendNull();
  void flushRun(const T& value, uint64_t count);
  void flushNullRun(uint64_t count);
  // A literal run's values are written straight into the buffer behind a slot for its header,
  // which closeLiteral fills. The slot takes one byte, widened for runs of more than 64 values
  // when they close, or as soon as a long stretch is known to come, while the run is short.
  void openLiteral();
  // Widens the open literal run's header slot to the size the header of `values` values takes.
  void widenLiteralSlot(uint64_t values);
  void addLiteral(const T& value) {
    write(value);
    literal_count_++;
  }
  void closeLiteral();
  // Writes the open lone value, repeat run or literal run.
  void flushValues();
  void reset(Kind kind, uint64_t count);

  Bytes buf_;
  Kind kind_ = Kind::kEmpty;
  T value_{};
  uint64_t count_ = 0;
  size_t literal_at_ = 0;       // the header slot of the open literal run
  size_t literal_slot_ = 1;     // the bytes of that slot
  uint64_t literal_count_ = 0;  // the values written into it so far
  // Writes one value; a null encode_ stands for LEB128.
  void write(const T& value) {
    if constexpr (std::is_same_v<T, uint64_t>) {
      if (encode_ == nullptr) return AppendULEB128(buf_, value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
      if (encode_ == nullptr) return AppendSLEB128(buf_, value);
    }
    encode_(buf_, value);
  }

  Writer encode_ = nullptr;
};

// Reads a run-length column in place; `data` must outlive the decoder.
template <typename T>
class RLEDecoder {
 public:
  using ValueReader = Result<Decoded<T>> (*)(ByteView, size_t);

  RLEDecoder(ByteView data, ValueReader decode) : data_(data), decode_(decode) {}

  // The next item: a value, std::nullopt for a null (also past the end), or the decoding error.
  // After an error the decoder is not used again.
  Result<std::optional<T>> Next();
  // No run is open and the data is used up.
  bool Done() const { return offset_ >= data_.size() && count_ == 0; }

 private:
  Result<void> readHeader();

  ByteView data_;
  size_t offset_ = 0;
  std::optional<T> last_value_;
  uint64_t count_ = 0;  // items left in the current run; unsigned, as headers can claim 2^63
  bool literal_ = false;
  ValueReader decode_;
};

inline RLEEncoder<uint64_t> NewRLEEncoderUint64() { return RLEEncoder<uint64_t>(); }
inline RLEEncoder<int64_t> NewRLEEncoderInt64() { return RLEEncoder<int64_t>(); }
inline RLEEncoder<std::string> NewRLEEncoderString() {
  return RLEEncoder<std::string>(AppendStringValue);
}

inline RLEDecoder<uint64_t> NewRLEDecoderUint64(ByteView data) {
  return RLEDecoder<uint64_t>(data, ReadULEB128);
}
inline RLEDecoder<int64_t> NewRLEDecoderInt64(ByteView data) {
  return RLEDecoder<int64_t>(data, ReadSLEB128);
}
inline RLEDecoder<std::string> NewRLEDecoderString(ByteView data) {
  return RLEDecoder<std::string>(data, ReadString);
}

// ---- implementation ----

template <typename T>
void RLEEncoder<T>::flushRun(const T& value, uint64_t count) {
  AppendRepeatHeader(buf_, count);
  write(value);
}

template <typename T>
void RLEEncoder<T>::flushNullRun(uint64_t count) {
  AppendNullRun(buf_, count);
}

template <typename T>
void RLEEncoder<T>::openLiteral() {
  literal_at_ = buf_.size();
  literal_slot_ = 1;
  literal_count_ = 0;
  buf_.push_back(0);
}

template <typename T>
void RLEEncoder<T>::widenLiteralSlot(uint64_t values) {
  const size_t size = static_cast<size_t>(SLEBSize(-static_cast<int64_t>(values)));
  if (size <= literal_slot_) return;
  buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(literal_at_ + literal_slot_),
              size - literal_slot_, uint8_t{0});
  literal_slot_ = size;
}

template <typename T>
void RLEEncoder<T>::closeLiteral() {
  if (literal_slot_ == 1 && literal_count_ <= 64) {
    buf_[literal_at_] = static_cast<uint8_t>(0x80 - literal_count_);
    return;
  }
  widenLiteralSlot(literal_count_);
  Bytes header;
  AppendLiteralHeader(header, literal_count_);
  std::copy(header.begin(), header.end(), buf_.begin() + static_cast<std::ptrdiff_t>(literal_at_));
}

template <typename T>
void RLEEncoder<T>::reset(Kind kind, uint64_t count) {
  kind_ = kind;
  count_ = count;
}

template <typename T>
void RLEEncoder<T>::appendValue(const T& value) {
  switch (kind_) {
    case Kind::kEmpty:
      break;
    case Kind::kInitialNullRun:
    case Kind::kNullRun:
      flushNullRun(count_);
      break;
    case Kind::kLoneValue:
      if (value_ == value) {
        reset(Kind::kRepeatRun, 2);
        return;
      }
      openLiteral();
      addLiteral(value_);
      kind_ = Kind::kLiteralRun;
      value_ = value;
      return;
    case Kind::kRepeatRun:
      if (value_ == value) {
        count_++;
        return;
      }
      flushRun(value_, count_);
      break;
    case Kind::kLiteralRun:
      if (value_ == value) {
        closeLiteral();
        reset(Kind::kRepeatRun, 2);
        return;
      }
      addLiteral(value_);
      value_ = value;
      return;
  }
  reset(Kind::kLoneValue, 0);
  value_ = value;
}

template <typename T>
void RLEEncoder<T>::appendNull() {
  switch (kind_) {
    case Kind::kEmpty:
      reset(Kind::kInitialNullRun, 1);
      return;
    case Kind::kInitialNullRun:
    case Kind::kNullRun:
      count_++;
      return;
    case Kind::kLoneValue:
    case Kind::kRepeatRun:
    case Kind::kLiteralRun:
      flushValues();
      break;
  }
  reset(Kind::kNullRun, 1);
}

template <typename T>
void RLEEncoder<T>::AppendValues(const T& value, uint64_t count) {
  if (count == 0) return;
  AppendValue(value);
  if (count == 1) return;
  AppendValue(value);  // a repeat run of two from here on, whatever stood before
  count_ += count - 2;
}

template <typename T>
void RLEEncoder<T>::AppendNulls(uint64_t count) {
  if (count == 0) return;
  AppendNull();
  count_ += count - 1;
}

template <typename T>
void RLEEncoder<T>::AppendPairs(const T& a, const T& b, uint64_t pairs) {
  if (a == b) return AppendValues(a, 2 * pairs);
  // A pair or two leave a literal run open with b waiting (a repeat run of a before them ends
  // after the first); from there each pair writes the waiting b and then a, and b waits again.
  for (; pairs > 0 && !(kind_ == Kind::kLiteralRun && value_ == b); pairs--) {
    AppendValue(a);
    AppendValue(b);
  }
  if (pairs == 0) return;
  widenLiteralSlot(literal_count_ + 2 * pairs);
  const size_t from = buf_.size();
  write(b);
  write(a);
  RepeatTail(buf_, from, pairs);
  literal_count_ += 2 * pairs;
}

template <typename T>
void RLEEncoder<T>::flushValues() {
  if (kind_ == Kind::kRepeatRun) {
    flushRun(value_, count_);
    return;
  }
  if (kind_ == Kind::kLoneValue) openLiteral();
  addLiteral(value_);
  closeLiteral();
}

template <typename T>
Bytes RLEEncoder<T>::Finish() {
  Flush();
  return std::move(buf_);
}

template <typename T>
void RLEEncoder<T>::Clear() {
  buf_.clear();
  reset(Kind::kEmpty, 0);
}

template <typename T>
ByteView RLEEncoder<T>::Flush() {
  switch (kind_) {
    case Kind::kEmpty:
    case Kind::kInitialNullRun:
      break;
    case Kind::kNullRun:
      flushNullRun(count_);
      break;
    case Kind::kLoneValue:
    case Kind::kRepeatRun:
    case Kind::kLiteralRun:
      flushValues();
      break;
  }
  reset(Kind::kEmpty, 0);
  return buf_;
}

template <typename T>
Result<void> RLEDecoder<T>::readHeader() {
  RunHeader h;
  LebStatus st = DecodeRunHeader(data_.data() + offset_, data_.data() + data_.size(), &h);
  if (st != LebStatus::kOk) return LebError(st);
  offset_ += h.size;
  count_ = h.count;
  literal_ = h.kind == RunKind::kLiteral;
  if (h.kind == RunKind::kNull) last_value_.reset();
  if (h.kind == RunKind::kRepeat) {
    TAVRY_ASSIGN_OR_RETURN(Decoded<T> v, decode_(data_, offset_));
    last_value_ = std::move(v.value);
    offset_ = v.next;
  }
  return base::Ok();
}

template <typename T>
Result<std::optional<T>> RLEDecoder<T>::Next() {
  while (count_ == 0) {
    if (offset_ >= data_.size()) return std::optional<T>();
    TAVRY_RETURN_IF_ERROR(readHeader());
  }
  count_--;
  if (literal_) {
    if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t>) {
      // Numbers are read here without a call: a history's columns hold long literal runs.
      // Malformed bytes go to the reader, which names the fault.
      T v;
      size_t n;
      const uint8_t* p = data_.data() + offset_;
      const uint8_t* end = data_.data() + data_.size();
      LebStatus st;
      if constexpr (std::is_same_v<T, uint64_t>) {
        st = DecodeULEB(p, end, &v, &n);
      } else {
        st = DecodeSLEB(p, end, &v, &n);
      }
      if (st == LebStatus::kOk) {
        offset_ += n;
        return std::optional<T>(v);
      }
    }
    TAVRY_ASSIGN_OR_RETURN(Decoded<T> v, decode_(data_, offset_));
    offset_ = v.next;
    return std::optional<T>(std::move(v.value));
  }
  return last_value_;
}

}  // namespace tavry::crdt::encoding

#endif  // TAVRY_CRDT_ENCODING_RLE_H_
